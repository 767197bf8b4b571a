// The program's own path on Windows, from the wide API so that any folder name survives.
#include <vector>

#include "platform/error_text.h"
#include "platform/program_path.h"
#include "platform/win32_text.h"
#include "platform/windows_lean.h"

namespace platform {

bool programPathUtf8(std::string& out, std::string& errorText) {
  // GetModuleFileNameW fills the buffer to the brim when the path does not fit.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::vector<wchar_t> path(size, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) {
      setSystemErrorText(errorText, nullptr, GetLastError());
      return false;
    }
    if (length < size) {
      if (!win32::narrowToUtf8(path.data(), out)) {
        setSystemErrorText(errorText, nullptr, GetLastError());
        return false;
      }
      return true;
    }
  }
  setSystemErrorText(errorText, nullptr, ERROR_FILENAME_EXCED_RANGE);
  return false;
}

const char* clientLibraryFileName() { return "openvr_api.dll"; }

}  // namespace platform
