// The instance lock on Windows: a named mutex in the session's namespace, which exists exactly as
// long as a process holds a handle to it.
#include "error_text.h"
#include "instance_lock.h"
#include "mapping_name_win32.h"
#include "windows_lean.h"

namespace platform {

InstanceLockResult holdInstanceLock(const char* name, InstanceLock& lock, std::string& errorText) {
  win32::MappingName mutexName{};
  if (!win32::makeMappingName(name, mutexName)) {
    setSystemErrorText(errorText, "invalid lock name", ERROR_INVALID_NAME);
    return InstanceLockResult::kFailed;
  }
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.text);
  if (mutex == nullptr) {
    setSystemErrorText(errorText, "CreateMutexW", GetLastError());
    return InstanceLockResult::kFailed;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return InstanceLockResult::kTakenByAnother;
  }
  lock.handle = reinterpret_cast<std::intptr_t>(mutex);
  return InstanceLockResult::kHeld;
}

void releaseInstanceLock(InstanceLock& lock) {
  if (lock.handle != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
    lock.handle = -1;
  }
}

bool instanceLockTaken(const char* name) {
  win32::MappingName mutexName{};
  if (!win32::makeMappingName(name, mutexName)) return false;
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutexName.text);
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

}  // namespace platform
