// Read-only named shared memory on Windows: a named file mapping, opened and viewed for reading.
#include <cstdio>

#include "platform/mapping_name_win32.h"
#include "platform/shared_memory.h"
#include "platform/windows_lean.h"

namespace platform {

MappingHandle openMappingReadOnly(const char* name, BlockOwner* /*refusedOwner*/) {
  win32::MappingName wideName{};
  if (!win32::makeMappingName(name, wideName)) {
    return kNoMapping;
  }
  // FALSE: child processes do not inherit the handle.
  return OpenFileMappingW(FILE_MAP_READ, FALSE, wideName.text);
}

const void* mapViewReadOnly(MappingHandle handle, std::size_t bytes) {
  // Windows refuses a view that reaches past the end of the section.
  if (bytes == 0) {
    return nullptr;
  }
  return MapViewOfFile(handle, FILE_MAP_READ, 0, 0, bytes);
}

void unmapView(const void* view, std::size_t /*bytes*/) { UnmapViewOfFile(view); }

void closeMapping(MappingHandle handle) { CloseHandle(handle); }

bool describeMappingOwner(MappingHandle /*handle*/, BlockOwner& owner) {
  std::snprintf(owner.text, sizeof owner.text, "a process of this session");
  return true;
}

// A named section lives while any handle to it is open, so a restarted producer opens the very
// section held here, and a mapped section never shrinks.
bool mappingStillCurrent(MappingHandle /*handle*/, const char* /*name*/, std::size_t /*bytes*/) {
  return true;
}

bool viewFaulted(const void* /*view*/) { return false; }

BlockStatus queryBlock(const char* name, std::size_t bytes, BlockOwner* /*owner*/) {
  win32::MappingName wideName{};
  if (!win32::makeMappingName(name, wideName)) {
    return BlockStatus::kError;
  }
  HANDLE handle = OpenFileMappingW(FILE_MAP_READ, FALSE, wideName.text);
  if (handle == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      return BlockStatus::kAbsent;
    }
    return error == ERROR_ACCESS_DENIED ? BlockStatus::kNotReadable : BlockStatus::kError;
  }
  // The system keeps a section's size to itself; a view of `bytes` is refused with "access
  // denied" when the section is smaller, which is what the program would meet.
  const void* view = mapViewReadOnly(handle, bytes);
  const DWORD mapError = view == nullptr ? GetLastError() : ERROR_SUCCESS;
  if (view != nullptr) {
    UnmapViewOfFile(view);
  }
  CloseHandle(handle);
  if (view != nullptr) {
    return BlockStatus::kUsable;
  }
  return mapError == ERROR_ACCESS_DENIED ? BlockStatus::kTooSmall : BlockStatus::kError;
}

bool blockOwnedByOtherUser(const char* /*name*/, BlockOwner& /*owner*/) { return false; }

}  // namespace platform
