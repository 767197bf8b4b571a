// The instance lock on POSIX systems: flock on a shared-memory object of that name, which stays
// (empty, or with its last holder's line) after the process so that every copy locks the same
// object. The holder's line is the object's content.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error_text.h"
#include "platform/instance_lock.h"
#include "platform/shm_name_posix.h"

namespace platform {

namespace {

void writeHolder(int fd, const char* holder) {
  char text[sizeof(LockHolder::text)];
  const int length =
      std::snprintf(text, sizeof text, "%s (process %ld)", holder, static_cast<long>(getpid()));
  if (length <= 0 || ftruncate(fd, 0) != 0) {
    return;  // the lock holds all the same; only its line is missing
  }
  const std::size_t bytes = static_cast<std::size_t>(length) < sizeof text
                                ? static_cast<std::size_t>(length)
                                : sizeof text - 1;
  const ssize_t written = pwrite(fd, text, bytes, 0);
  static_cast<void>(written);  // as above: a missing line leaves the lock as it is
}

void readHolder(int fd, LockHolder& heldBy) {
  const ssize_t got = pread(fd, heldBy.text, sizeof heldBy.text - 1, 0);
  const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(heldBy.text[i]);
    if (c < 0x20 || c > 0x7e) {
      heldBy.text[i] = '?';  // the line goes onto a terminal
    }
  }
  heldBy.text[length] = '\0';
}

}  // namespace

InstanceLockResult holdInstanceLock(const char* name, InstanceLock& lock, std::string& errorText,
                                    const char* holder, LockHolder* heldBy) {
  ShmName objectName{};
  if (!makeShmName(name, objectName)) {
    setSystemErrorText(errorText, "invalid lock name", EINVAL);
    return InstanceLockResult::kFailed;
  }
  // The object stays after its first user's process, so it must serve every user: each may read
  // it (the holder's line is no secret) and flock it, which a read-only descriptor may too.
  int fd = shm_open(objectName.text, O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  const bool readOnly = fd < 0 && errno == EACCES;
  if (readOnly) {
    fd = shm_open(objectName.text, O_RDONLY | O_CLOEXEC, 0);
  } else if (fd >= 0) {
    static_cast<void>(fchmod(fd, 0644));  // an object an older copy made for its user alone
  }
  if (fd < 0) {
    setSystemErrorText(errorText, "shm_open", errno);
    return InstanceLockResult::kFailed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK && heldBy != nullptr) {
      readHolder(fd, *heldBy);
    }
    close(fd);
    if (error == EWOULDBLOCK) {
      return InstanceLockResult::kTakenByAnother;
    }
    setSystemErrorText(errorText, "flock", error);
    return InstanceLockResult::kFailed;
  }
  if (holder != nullptr && !readOnly) {
    writeHolder(fd, holder);  // another user's object takes no line of this one's
  }
  lock.handle = fd;
  return InstanceLockResult::kHeld;
}

void releaseInstanceLock(InstanceLock& lock) {
  if (lock.handle >= 0) {
    // The line goes first, so that the next holder's is never mistaken for this one's.
    const int cleared = ftruncate(static_cast<int>(lock.handle), 0);
    static_cast<void>(cleared);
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
