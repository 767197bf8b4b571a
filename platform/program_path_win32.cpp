// The program's own path on Windows, from the wide API so that any folder name survives.
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/program_path.h"
#include "platform/win32_text.h"
#include "platform/windows_lean.h"

namespace platform {

namespace {

// The path of the file that `path` names once symbolic links are followed, without the "\\?\"
// prefix the system puts before it; empty when the system cannot say. GetModuleFileNameW names
// the program as it was started, which may be a link in another folder.
std::wstring finalPathWide(const wchar_t* path) {
  HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {};
  }
  std::wstring out;
  DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  for (int attempt = 0; attempt < 4 && size != 0; ++attempt) {
    out.assign(size, L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(file, out.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      break;
    }
    if (length < size) {
      out.resize(length);
      CloseHandle(file);
      static constexpr wchar_t kUncPrefix[] = L"\\\\?\\UNC\\";
      static constexpr wchar_t kLocalPrefix[] = L"\\\\?\\";
      if (out.starts_with(kUncPrefix)) {
        out.replace(0, std::size(kUncPrefix) - 1, L"\\\\");
      } else if (out.starts_with(kLocalPrefix)) {
        out.erase(0, std::size(kLocalPrefix) - 1);
      }
      return out;
    }
    size = length;
  }
  CloseHandle(file);
  return {};
}

}  // namespace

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
      const std::wstring resolved = finalPathWide(path.data());
      if (!win32::narrowToUtf8(resolved.empty() ? path.data() : resolved.c_str(), out)) {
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

bool pathBesideProgramUtf8(const char* relativePath, std::string& out, std::string& errorText) try {
  std::string program;
  if (!programPathUtf8(program, errorText)) {
    return false;
  }
  out.assign(program, 0, program.find_last_of("\\/") + 1);
  for (const char* c = relativePath; *c != '\0'; ++c) {
    out += *c == '/' ? '\\' : *c;
  }
  return true;
} catch (const std::bad_alloc&) {
  setSystemErrorText(errorText, nullptr, ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

const char* clientLibraryFileName() { return "openvr_api.dll"; }

}  // namespace platform
