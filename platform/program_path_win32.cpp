// The program's own path on Windows, from the wide API so that any folder name survives.
#include <new>
#include <vector>

#include "error_text.h"
#include "program_path.h"
#include "win32_text.h"
#include "windows_lean.h"

namespace platform {

bool programPathUtf8(std::string& out, std::string& errorText) try {
  // GetModuleFileNameW fills the buffer to the brim when the path does not fit. The last size is
  // the longest path the system allows (32,767 characters and the terminator).
  constexpr DWORD kLongestPath = 32768;
  for (DWORD size = MAX_PATH;; size = size * 2 < kLongestPath ? size * 2 : kLongestPath) {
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
    if (size == kLongestPath) {
      setSystemErrorText(errorText, nullptr, ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
  }
} catch (const std::bad_alloc&) {
  setSystemErrorText(errorText, nullptr, ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

const char* clientLibraryFileName() { return "openvr_api.dll"; }

}  // namespace platform
