// The instance lock on POSIX systems: flock on a shared-memory object of that name, which stays
// (empty) after the process so that every copy locks the same object.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "error_text.h"
#include "instance_lock.h"
#include "shm_name_posix.h"

namespace platform {

InstanceLockResult holdInstanceLock(const char* name, InstanceLock& lock, std::string& errorText) {
  ShmName objectName{};
  if (!makeShmName(name, objectName)) {
    setSystemErrorText(errorText, "invalid lock name", EINVAL);
    return InstanceLockResult::kFailed;
  }
  const int fd = shm_open(objectName.text, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    setSystemErrorText(errorText, "shm_open", errno);
    return InstanceLockResult::kFailed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
      return InstanceLockResult::kTakenByAnother;
    }
    setSystemErrorText(errorText, "flock", error);
    return InstanceLockResult::kFailed;
  }
  lock.handle = fd;
  return InstanceLockResult::kHeld;
}

void releaseInstanceLock(InstanceLock& lock) {
  if (lock.handle >= 0) {
    close(static_cast<int>(lock.handle));  // lets the lock go
    lock.handle = -1;
  }
}

bool instanceLockTaken(const char* name) {
  ShmName objectName{};
  if (!makeShmName(name, objectName)) return false;
  const int fd = shm_open(objectName.text, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;  // never taken since the machine started, or removed
  // A shared lock is refused exactly while a holder has its exclusive one.
  const bool taken = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // lets a shared lock it got go
  return taken;
}

}  // namespace platform
