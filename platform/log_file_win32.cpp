// The log file on Windows: opened through its wide name for appending only, shared for reading
// but not for writing, so that a second copy of the program cannot open it and writes none, nor
// for removal: Windows refuses to remove or rename the log while the program writes it.
// The time is the system's local time.
#include <cstdio>
#include <new>

#include "platform/environment.h"
#include "platform/log_file_os.h"
#include "platform/win32_text.h"
#include "platform/windows_lean.h"

namespace platform::log_os {

namespace {

bool makeFolders(const std::wstring& path, std::string& errorText) {
  // Past the drive ("C:\") or the share ("\\server\share\"): those are not made.
  std::size_t start = path.rfind(L':', 2) != std::wstring::npos ? 3 : 0;
  if (path.rfind(L"\\\\", 0) == 0) {
    start = path.find(L'\\', path.find(L'\\', 2) + 1);
    if (start == std::wstring::npos) {
      return true;
    }
  }
  for (std::size_t slash = path.find_first_of(L"\\/", start + 1); slash != std::wstring::npos;
       slash = path.find_first_of(L"\\/", slash + 1)) {
    const std::wstring folder = path.substr(0, slash);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      setSystemErrorText(errorText, nullptr, GetLastError());
      return false;
    }
  }
  return true;
}

}  // namespace

const char* lineEnd() { return "\r\n"; }

char pathSeparator() { return '\\'; }

OpenStatus openForAppend(const std::string& pathUtf8, FileHandle& file, std::uint64_t& sizeBytes,
                         std::string& errorText) try {
  std::wstring path;
  if (!win32::widenUtf8(pathUtf8.c_str(), path)) {
    setSystemErrorText(errorText, nullptr, GetLastError());
    return OpenStatus::kFailed;
  }
  if (!makeFolders(path, errorText)) {
    return OpenStatus::kFailed;
  }
  HANDLE handle =
      CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return OpenStatus::kTaken;
    }
    setSystemErrorText(errorText, nullptr, error);
    return OpenStatus::kFailed;
  }
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    setSystemErrorText(errorText, "not a regular file", ERROR_INVALID_FUNCTION);
    return OpenStatus::kFailed;
  }
  file = reinterpret_cast<FileHandle>(handle);
  sizeBytes = static_cast<std::uint64_t>(size.QuadPart);
  return OpenStatus::kOpen;
} catch (const std::bad_alloc&) {
  setSystemErrorText(errorText, nullptr, ERROR_NOT_ENOUGH_MEMORY);
  return OpenStatus::kFailed;
}

bool writeAll(FileHandle file, const char* data, std::size_t bytes, SystemErrorCode& error) {
  DWORD written = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(file), data, static_cast<DWORD>(bytes), &written,
                 nullptr)) {
    error = GetLastError();
    return false;
  }
  if (written != bytes) {
    error = ERROR_DISK_FULL;
    return false;
  }
  return true;
}

// Windows refuses to remove the open log, but not every system that runs Windows programs does.
bool nameRemoved(FileHandle file) {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(file), FileStandardInfo, &info,
                                      sizeof info) &&
         (info.DeletePending || info.NumberOfLinks == 0);
}

bool replaceFile(const std::string& fromUtf8, const std::string& toUtf8, std::string& errorText) {
  std::wstring from;
  std::wstring to;
  if (!win32::widenUtf8(fromUtf8.c_str(), from) || !win32::widenUtf8(toUtf8.c_str(), to) ||
      !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    setSystemErrorText(errorText, nullptr, GetLastError());
    return false;
  }
  return true;
}

void closeFile(FileHandle file) {
  if (file != kNoFile) {
    CloseHandle(reinterpret_cast<HANDLE>(file));
  }
}

void prepareLocalTime() {}

std::size_t localTimeText(char* out, std::size_t room) {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  const int length =
      std::snprintf(out, room, "%04u-%02u-%02u %02u:%02u:%02u.%03u", local.wYear, local.wMonth,
                    local.wDay, local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
  return length < 0 ? 0 : (static_cast<std::size_t>(length) < room ? length : room - 1);
}

bool stateFolderUtf8(std::string& out, std::string& errorText) {
  if (environmentUtf8("LOCALAPPDATA", out)) {
    return true;
  }
  errorText = "LOCALAPPDATA names no folder";
  return false;
}

}  // namespace platform::log_os
