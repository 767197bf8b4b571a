// Files written whole on Windows: a new file made beside its place through the wide API,
// FlushFileBuffers, then MoveFileExW over the place. Paths come in as UTF-8.
#include <new>
#include <string>

#include "platform/error_text.h"
#include "platform/file_path.h"
#include "platform/output_file.h"
#include "platform/win32_text.h"
#include "platform/windows_lean.h"

namespace platform {

namespace {

// Turns a path into a checked place, fills a temporary file in the same folder and moves it over
// the place on commit. openOutputFile runs findPlace and then createTemporary, and keeps the
// handle and both paths, narrowed to UTF-8, in the caller's OutputFile. Writing, committing and
// discarding work from that record alone, where a handle of -1 means that nothing is open. Place
// lives only while a file is being opened, and its folder and name joined give finalPath.
struct Place {
  std::wstring finalPath;  // absolute
  std::wstring folder;     // with its closing backslash
  std::wstring name;
};

// Nothing there, or no folder of that name on the way: the folder's own check then says which.
bool isAbsent(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Whether the existing file `path` may be written: a read-only one may not (MoveFileExW could
// not replace it either), and a handle that is not on a disk is no file to replace.
bool mayReplace(const std::wstring& path, std::string& errorText) {
  // OPEN_EXISTING leaves the contents alone, and the reparse flag opens a link put there since the
  // attributes were read instead of following it. Sharing everything keeps this short look from
  // shutting out other users of the file.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    setSystemErrorText(errorText, "cannot replace it", GetLastError());
    return false;
  }
  const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  if (!onDisk) {
    errorText = "it is not a regular file";
  }
  return onDisk;
}

bool findPlace(const char* path, Place& place, std::string& errorText) {
  std::string absolute;
  if (!absolutePathUtf8(path, absolute, errorText)) {
    return false;
  }
  if (!win32::widenUtf8(absolute.c_str(), place.finalPath)) {
    setSystemErrorText(errorText, nullptr, GetLastError());
    return false;
  }
  // NUL, CON, COM1, pipes: the full path of a device name is in the device namespace.
  if (place.finalPath.rfind(L"\\\\.\\", 0) == 0) {
    errorText = "it names a device, not a regular file";
    return false;
  }
  // For "C:\out\report.txt" the separator is at 6, giving the folder "C:\out\" and the name
  // "report.txt". "C:\out\" itself ends at its separator, leaves no name and is refused.
  const std::size_t separator = place.finalPath.find_last_of(L"\\/");
  if (separator == std::wstring::npos || separator + 1 == place.finalPath.size()) {
    errorText = "it names a folder";
    return false;
  }
  place.folder = place.finalPath.substr(0, separator + 1);
  place.name = place.finalPath.substr(separator + 1);
  // This reads the attributes of a link itself, not of its target, so the reparse bit below can be
  // seen.
  const DWORD attributes = GetFileAttributesW(place.finalPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (isAbsent(error)) {
      return true;
    }
    setSystemErrorText(errorText, "cannot look at it", error);
    return false;
  }
  // Symbolic links need a privilege to make here and rarely stand in for a report: not followed,
  // rather than weighing whose file one leads to.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    errorText = "it is a symbolic link or another reparse point, which is not followed";
    return false;
  }
  // Tested after the reparse bit because a junction carries both bits and should be reported as a
  // reparse point.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errorText = "it is a folder, not a regular file";
    return false;
  }
  return mayReplace(place.finalPath, errorText);
}

HANDLE createTemporary(const Place& place, std::wstring& temporaryPath, std::string& errorText) {
  // The suffix adds at most 26 characters (two numbers of up to ten digits, two marks and ".tmp"),
  // so 200 keeps the whole name within the usual 255.
  const std::wstring base = place.name.substr(0, 200);
  static unsigned sequence = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath = place.folder + base + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(sequence++) + L".tmp";
    // CREATE_NEW fails on a name already in use, so no other file is ever opened or emptied here.
    // The share mode of 0 keeps others from opening the file until this handle is closed.
    HANDLE handle = CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return handle;
    }
    const DWORD error = GetLastError();
    // Only a taken name is worth another number; a missing folder or a denied access would fail
    // the same way each time.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      setSystemErrorText(errorText, "cannot create a file in its folder", error);
      return INVALID_HANDLE_VALUE;
    }
  }
  setSystemErrorText(errorText, "cannot create a file in its folder", ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// INVALID_HANDLE_VALUE is -1 as an integer, so the record's "none open" mark and the system's
// agree.
HANDLE handleOf(const OutputFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// Call this only after the handle is closed: the file is opened without sharing, so deleting it
// earlier would fail.
void removeTemporary(const OutputFile& file) {
  std::wstring wide;
  if (win32::widenUtf8(file.temporaryPath.c_str(), wide)) {
    DeleteFileW(wide.c_str());
  }
}

}  // namespace

bool checkOutputFile(const char* path, std::string& absolutePath, std::string& errorText) {
  OutputFile probe;
  if (!openOutputFile(path, probe, errorText)) {
    return false;
  }
  discardOutputFile(probe);
  try {
    // Discarding resets only the handle, so finalPath can still be read from the probe.
    absolutePath = probe.finalPath;
    return true;
  } catch (const std::bad_alloc&) {
    setSystemErrorText(errorText, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

bool openOutputFile(const char* path, OutputFile& file, std::string& errorText) {
  // A file still open in the record is dropped first, or its handle and temporary file would be
  // left behind.
  discardOutputFile(file);
  try {
    Place place;
    if (!findPlace(path, place, errorText)) {
      return false;
    }
    std::wstring temporaryPath;
    HANDLE handle = createTemporary(place, temporaryPath, errorText);
    if (handle == INVALID_HANDLE_VALUE) {
      return false;
    }
    if (!win32::narrowToUtf8(temporaryPath.c_str(), file.temporaryPath) ||
        !win32::narrowToUtf8(place.finalPath.c_str(), file.finalPath)) {
      // The record does not own the handle yet, so it is cleaned up here. The error is read first
      // because the cleanup calls may overwrite it.
      const DWORD error = GetLastError();
      CloseHandle(handle);
      DeleteFileW(temporaryPath.c_str());
      setSystemErrorText(errorText, nullptr, error);
      return false;
    }
    // Set last, so that after a failed open the handle is still -1 and a later discard does
    // nothing.
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return true;
  } catch (const std::bad_alloc&) {
    setSystemErrorText(errorText, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

// A failure leaves the temporary file open in the record, possibly with part of the data, until it
// is discarded. Zero bytes succeed without a system call.
bool writeOutputFile(OutputFile& file, const char* data, std::size_t bytes,
                     std::string& errorText) {
  if (file.handle == -1) {
    setSystemErrorText(errorText, nullptr, ERROR_INVALID_HANDLE);
    return false;
  }
  while (bytes > 0) {
    // WriteFile counts in 32 bits, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes at
    // least three calls.
    const DWORD wanted = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
    DWORD written = 0;
    if (!WriteFile(handleOf(file), data, wanted, &written, nullptr)) {
      setSystemErrorText(errorText, "the write failed", GetLastError());
      return false;
    }
    data += written;
    bytes -= written;
  }
  return true;
}

bool commitOutputFile(OutputFile& file, std::string& errorText) {
  if (file.handle == -1) {
    setSystemErrorText(errorText, nullptr, ERROR_INVALID_HANDLE);
    return false;
  }
  // The flush needs the open handle, so it comes before the close, and a failure can still go
  // through discardOutputFile.
  if (!FlushFileBuffers(handleOf(file))) {
    setSystemErrorText(errorText, "the write failed", GetLastError());
    discardOutputFile(file);
    return false;
  }
  // Closed before the move, which the unshared handle would block. With the handle at -1 a later
  // discard does nothing, so each failure below removes the temporary file itself.
  CloseHandle(handleOf(file));
  file.handle = -1;
  try {
    std::wstring temporaryPath;
    std::wstring finalPath;
    if (!win32::widenUtf8(file.temporaryPath.c_str(), temporaryPath) ||
        !win32::widenUtf8(file.finalPath.c_str(), finalPath)) {
      setSystemErrorText(errorText, nullptr, GetLastError());
      removeTemporary(file);
      return false;
    }
    // The replace flag also works when nothing is at the place. Write-through makes the call
    // return only once the move has reached the disk.
    if (!MoveFileExW(temporaryPath.c_str(), finalPath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      setSystemErrorText(errorText, "cannot put the new file in its place", GetLastError());
      DeleteFileW(temporaryPath.c_str());
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    setSystemErrorText(errorText, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    removeTemporary(file);
    return false;
  }
}

void discardOutputFile(OutputFile& file) {
  if (file.handle == -1) {
    return;
  }
  CloseHandle(handleOf(file));
  file.handle = -1;
  // Widening the path allocates, and checkOutputFile and openOutputFile call this outside their
  // own try blocks.
  try {
    removeTemporary(file);
  } catch (const std::bad_alloc&) {
    // The temporary file stays; the place is untouched all the same.
  }
}

}  // namespace platform
