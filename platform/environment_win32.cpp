// The environment on Windows: read wide from the process's own block and made UTF-8, since the
// narrow copy the C runtime keeps is in the system's code page and loses every letter that page
// lacks.
#include "platform/environment.h"
#include "platform/win32_text.h"

namespace platform {

bool environmentUtf8(const char* name, std::string& out) {
  out.clear();
  std::wstring wideName;
  if (!win32::widenUtf8(name, wideName)) {
    return false;
  }
  // The size with its NUL first; a value that grows in between is asked for again.
  std::wstring value;
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  while (size > 1) {
    value.resize(size);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length < size) {
      value.resize(length);
      break;
    }
    size = length;
  }
  if (value.empty() || !win32::narrowToUtf8(value.c_str(), out)) {
    out.clear();
    return false;
  }
  return true;
}

bool setEnvironmentUtf8(const char* name, const std::string& value) {
  std::wstring wideName;
  std::wstring wideValue;
  return win32::widenUtf8(name, wideName) && win32::widenUtf8(value.c_str(), wideValue) &&
         SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) != 0;
}

}  // namespace platform
