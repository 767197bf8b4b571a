// Existence, absolute paths and file reads on Windows. Paths come in as UTF-8 and are widened for
// the wide API; the absolute path goes back out as UTF-8 with the system's backslashes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_text.h"
#include "platform/file_path.h"
#include "platform/runtime_path_win32.h"
#include "platform/win32_text.h"
#include "platform/windows_lean.h"

namespace platform {

namespace {

// Codes that answer "nothing there": no such file, no such folder on the way, a name that cannot
// exist, a drive or network path that is missing or gone.
bool meansAbsent(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETNAME_DELETED:
      return true;
    default:
      return false;
  }
}

// GetFileAttributesW describes a symbolic link itself; opening it (with no access asked, and
// backup semantics so that folders open too) reaches what it points to.
DWORD linkTargetError(const wchar_t* path) {
  HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError();
  }
  CloseHandle(handle);
  return ERROR_SUCCESS;
}

PathStatus queryWide(const wchar_t* path, std::string& errorText) {
  const DWORD attributes = GetFileAttributesW(path);
  DWORD error = ERROR_SUCCESS;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = GetLastError();
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = linkTargetError(path);
  }
  if (error == ERROR_SUCCESS) {
    return PathStatus::kPresent;
  }
  if (meansAbsent(error)) {
    return PathStatus::kAbsent;
  }
  setSystemErrorText(errorText, nullptr, error);
  return PathStatus::kError;
}

// GetFullPathNameW, size first and then the fill; again if the working directory grew between
// the two calls.
bool fullPathWide(const wchar_t* path, std::vector<wchar_t>& out) {
  DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
  for (int attempt = 0; attempt < 4 && size != 0; ++attempt) {
    out.assign(size, L'\0');
    const DWORD length = GetFullPathNameW(path, size, out.data(), nullptr);
    if (length == 0) {
      return false;
    }
    if (length < size) {
      return true;
    }
    size = length;
  }
  if (size != 0) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);  // the directory kept changing under us
  }
  return false;
}

// GetShortPathNameW, size first and then the fill. Empty when the system gives no short form.
std::wstring shortPathWide(const wchar_t* path) {
  std::wstring out;
  DWORD size = GetShortPathNameW(path, nullptr, 0);
  for (int attempt = 0; attempt < 4 && size != 0; ++attempt) {
    out.assign(size, L'\0');
    const DWORD length = GetShortPathNameW(path, out.data(), size);
    if (length == 0) {
      break;
    }
    if (length < size) {
      out.resize(length);
      return out;
    }
    size = length;
  }
  return {};
}

// The start of an open file into `out`, already `maxBytes` long: ReadFile until it is full or the
// file ends. Nothing here throws, so the caller's handle is always closed.
FileReadStatus readOpenFile(HANDLE file, std::size_t maxBytes, std::string& out,
                            std::string& errorText) {
  std::size_t filled = 0;
  while (filled < maxBytes) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(maxBytes - filled, 1u << 20));
    DWORD got = 0;
    if (!ReadFile(file, out.data() + filled, wanted, &got, nullptr)) {
      setSystemErrorText(errorText, nullptr, GetLastError());
      out.resize(filled);
      return FileReadStatus::kError;
    }
    if (got == 0) {
      break;
    }
    filled += got;
  }
  out.resize(filled);
  return FileReadStatus::kRead;
}

}  // namespace

FileReadStatus readFileStart(const char* path, std::size_t maxBytes, std::string& out,
                             std::string& errorText) {
  try {
    std::wstring widePath;
    if (path == nullptr || !win32::widenUtf8(path, widePath)) {
      setSystemErrorText(errorText, nullptr,
                         path == nullptr ? ERROR_INVALID_PARAMETER : GetLastError());
      return FileReadStatus::kError;
    }
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      errorText = "a folder";
      return FileReadStatus::kNotRegular;
    }
    out.resize(maxBytes);
    HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (meansAbsent(error)) {
        return FileReadStatus::kAbsent;
      }
      setSystemErrorText(errorText, nullptr, error);
      return FileReadStatus::kError;
    }
    // A pipe or a device behind the name would make ReadFile wait.
    const bool regular = GetFileType(file) == FILE_TYPE_DISK;
    const FileReadStatus status =
        regular ? readOpenFile(file, maxBytes, out, errorText) : FileReadStatus::kNotRegular;
    CloseHandle(file);
    if (!regular) {
      errorText = "not a regular file";
    }
    return status;
  } catch (const std::bad_alloc&) {
    setSystemErrorText(errorText, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return FileReadStatus::kError;
  }
}

PathStatus queryPathExists(const char* path, std::string& errorText) {
  try {
    std::wstring widePath;
    if (path == nullptr || !win32::widenUtf8(path, widePath)) {
      setSystemErrorText(errorText, nullptr,
                         path == nullptr ? ERROR_INVALID_PARAMETER : GetLastError());
      return PathStatus::kError;
    }
    if (widePath.empty()) {
      return PathStatus::kAbsent;
    }
    return queryWide(widePath.c_str(), errorText);
  } catch (const std::bad_alloc&) {
    setSystemErrorText(errorText, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return PathStatus::kError;
  }
}

bool absolutePathUtf8(const char* path, std::string& out, std::string& errorText) {
  try {
    std::wstring widePath;
    if (path == nullptr || path[0] == '\0') {
      setSystemErrorText(errorText, nullptr, ERROR_INVALID_NAME);
      return false;
    }
    if (!win32::widenUtf8(path, widePath)) {
      setSystemErrorText(errorText, nullptr, GetLastError());
      return false;
    }
    std::vector<wchar_t> fullPath;
    if (!fullPathWide(widePath.c_str(), fullPath)) {
      setSystemErrorText(errorText, nullptr, GetLastError());
      return false;
    }
    if (!win32::narrowToUtf8(fullPath.data(), out)) {
      setSystemErrorText(errorText, nullptr, GetLastError());
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    setSystemErrorText(errorText, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

void preferRuntimeReadablePath(std::string& path) {
  try {
    std::wstring longPath;
    if (!win32::widenUtf8(path.c_str(), longPath) || win32::isAscii(longPath)) {
      return;
    }
    const std::wstring shortPath = shortPathWide(longPath.c_str());
    const std::wstring& chosen = win32::chooseRuntimePath(longPath, shortPath);
    if (&chosen == &longPath) {
      return;
    }
    std::string chosenUtf8;
    if (win32::narrowToUtf8(chosen.c_str(), chosenUtf8)) {
      path = std::move(chosenUtf8);
    }
  } catch (const std::bad_alloc&) {
    // The long form stays: the runtime may still open it.
  }
}

std::FILE* openFileUtf8(const char* path, const char* mode) {
  std::wstring widePath;
  std::wstring wideMode;
  if (!win32::widenUtf8(path, widePath) || !win32::widenUtf8(mode, wideMode)) {
    errno = EINVAL;
    return nullptr;
  }
  return _wfopen(widePath.c_str(), wideMode.c_str());
}

}  // namespace platform
