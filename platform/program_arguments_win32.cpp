// The arguments on Windows: the wide command line split by the system's own rules, each turned
// into UTF-8 once.
#include "platform/program_arguments.h"
#include "platform/win32_text.h"
// After <windows.h>, which it needs.
#include <shellapi.h>

namespace platform {

std::vector<std::string> programArguments(int, const char* const*) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return arguments;
  }
  for (int i = 1; i < count; ++i) {
    std::string text;
    // A lone surrogate cannot become UTF-8; the system's replacement keeps the argument's place.
    win32::narrowToUtf8(wide[i], text);
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return arguments;
}

}  // namespace platform
