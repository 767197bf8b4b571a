// The instance lock on Windows: a named mutex in the session's namespace, which exists exactly as
// long as a process holds a handle to it. The holder's line is a small named section beside it,
// "<name>.holder", which the holder keeps open for as long as it holds the mutex.
#include <cstdio>
#include <cstring>

#include "platform/error_text.h"
#include "platform/instance_lock.h"
#include "platform/mapping_name_win32.h"
#include "platform/windows_lean.h"

namespace platform {

namespace {

constexpr DWORD kHolderBytes = sizeof(LockHolder::text);

bool holderName(const char* name, win32::MappingName& out) {
  char text[MAX_PATH + 1];
  const int length = std::snprintf(text, sizeof text, "%s.holder", name);
  // snprintf returns the length the full name would have had, so a name that was cut short is
  // refused; cut names could lead two long lock names to one section.
  return length > 0 && static_cast<std::size_t>(length) < sizeof text &&
         win32::makeMappingName(text, out);
}

// Leaves the line; the section's handle is the lock's to close.
HANDLE writeHolder(const char* name, const char* holder) {
  win32::MappingName sectionName{};
  if (!holderName(name, sectionName)) {
    return nullptr;
  }
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      kHolderBytes, sectionName.text);
  if (section == nullptr) {
    return nullptr;
  }
  void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, kHolderBytes);
  if (view != nullptr) {
    char text[kHolderBytes] = {};
    std::snprintf(text, sizeof text, "%s (process %lu)", holder, GetCurrentProcessId());
    // Copies all 128 bytes, the zeros after the line included. If a reader still has an earlier
    // holder's section open, CreateFileMappingW above opened that one, and the zeros wipe the tail
    // of a longer line.
    std::memcpy(view, text, sizeof text);
    UnmapViewOfFile(view);
  }
  return section;
}

void readHolder(const char* name, LockHolder& heldBy) {
  win32::MappingName sectionName{};
  if (!holderName(name, sectionName)) {
    return;
  }
  HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, sectionName.text);
  if (section == nullptr) {
    return;
  }
  const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, kHolderBytes);
  if (view != nullptr) {
    // Takes 127 bytes into a copy; the zero set in the last byte below ends the loop whatever the
    // section holds.
    std::memcpy(heldBy.text, view, sizeof heldBy.text - 1);
    UnmapViewOfFile(view);
  }
  CloseHandle(section);
  heldBy.text[sizeof heldBy.text - 1] = '\0';
  for (char* c = heldBy.text; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7e) {
      *c = '?';  // the line goes onto a console
    }
  }
}

}  // namespace

InstanceLockResult holdInstanceLock(const char* name, InstanceLock& lock, std::string& errorText,
                                    const char* holder, LockHolder* heldBy) {
  win32::MappingName mutexName{};
  if (!win32::makeMappingName(name, mutexName)) {
    setSystemErrorText(errorText, "invalid lock name", ERROR_INVALID_NAME);
    return InstanceLockResult::kFailed;
  }
  // The mutex is created unowned and never waited on: its existence is the lock. Releasing it
  // therefore takes only closing the handle, from whichever thread.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.text);
  if (mutex == nullptr) {
    setSystemErrorText(errorText, "CreateMutexW", GetLastError());
    return InstanceLockResult::kFailed;
  }
  // For a name in use CreateMutexW still succeeds, with a handle to the existing mutex, and only
  // the last error tells, so it is read before another call can overwrite it. That handle must be
  // closed, or this process would keep the lock alive after its holder ends.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    if (heldBy != nullptr) {
      readHolder(name, *heldBy);
    }
    return InstanceLockResult::kTakenByAnother;
  }
  lock.handle = reinterpret_cast<std::intptr_t>(mutex);
  if (holder != nullptr) {
    HANDLE section = writeHolder(name, holder);
    if (section != nullptr) {
      lock.holderHandle = reinterpret_cast<std::intptr_t>(section);
    }
  }
  return InstanceLockResult::kHeld;
}

void releaseInstanceLock(InstanceLock& lock) {
  // The section goes before the mutex, so that whoever takes the freed mutex does not find this
  // line still held open here. The -1 marks make a second release do nothing.
  if (lock.holderHandle != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(lock.holderHandle));
    lock.holderHandle = -1;
  }
  if (lock.handle != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
    lock.handle = -1;
  }
}

bool instanceLockTaken(const char* name) {
  win32::MappingName mutexName{};
  if (!win32::makeMappingName(name, mutexName)) return false;
  // Opens without creating, so that asking for a free lock does not bring it into being.
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutexName.text);
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

}  // namespace platform
