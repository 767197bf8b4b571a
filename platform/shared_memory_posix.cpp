// Read-only named shared memory on POSIX systems: the block "name" is the object "/name".
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/describe_posix.h"
#include "platform/shared_memory.h"
#include "platform/shm_name_posix.h"
#include "platform/view_guard_posix.h"

namespace platform {

namespace {

// Where this system keeps its shared-memory objects as files, for the owner of one that this
// user may not open.
constexpr char kShmFolder[] = "/dev/shm";

// This process's own user and the administrator may own the block the program reads.
bool trustedOwner(uid_t owner, uid_t reader) { return owner == reader || owner == 0; }
bool trustedOwner(uid_t owner) { return trustedOwner(owner, geteuid()); }

// The user that last opened a block here, for the held block's checks: a reader does not change
// its user while it holds a block, so they need not ask again.
std::atomic<uid_t> gOpenedAs{0};

void describeOwner(uid_t owner, BlockOwner& description) {
  describeUser(owner, description.text, sizeof description.text);
}

// Looks at the object's file in kShmFolder without opening the object, not following a symbolic
// link (shm_open follows none): for an object this user may not open, and for the held block's
// check, where a stat is one call against an open's three.
bool statObjectFile(const ShmName& objectName, struct stat& info) {
  char path[sizeof kShmFolder + sizeof objectName.text];
  std::snprintf(path, sizeof path, "%s%s", kShmFolder, objectName.text);
  return fstatat(AT_FDCWD, path, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens the object `name` read-only and without waiting, and keeps it only when it is a regular
// shared-memory object: anyone may put a FIFO under the name, and a plain open of one waits for
// a writer for ever. Fills `info` for the caller. On failure errno says why: the open's own
// reason (ENOENT: no object; EACCES: not this user's to read), or EINVAL for a name that cannot be
// one and for something that is not a block. `*foreign` says whether the object was refused
// for its owner (trustedOwner).
int openRegularObject(const char* name, struct stat& info, bool* foreign = nullptr) {
  ShmName objectName{};
  if (!makeShmName(name, objectName)) {
    errno = EINVAL;
    return -1;
  }
  const int fd = shm_open(objectName.text, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) {
    if (errno == EACCES) {
      // Not this user's to read: its file still says whose it is, for the line that names them.
      const int openError = errno;
      struct stat file {};
      if (statObjectFile(objectName, file) && S_ISREG(file.st_mode)) {
        info = file;
        if (!trustedOwner(file.st_uid)) {
          if (foreign != nullptr) {
            *foreign = true;
          }
          errno = EPERM;
          return -1;
        }
      }
      errno = openError;
    }
    return -1;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  const uid_t reader = geteuid();
  if (!trustedOwner(info.st_uid, reader)) {
    close(fd);
    if (foreign != nullptr) {
      *foreign = true;
    }
    errno = EPERM;
    return -1;
  }
  gOpenedAs.store(reader, std::memory_order_relaxed);
  return fd;
}

bool holdsAtLeast(const struct stat& info, std::size_t bytes) {
  return info.st_size >= 0 && static_cast<std::size_t>(info.st_size) >= bytes;
}

}  // namespace

MappingHandle openMappingReadOnly(const char* name, BlockOwner* refusedOwner) {
  struct stat info {};
  bool foreign = false;
  const int fd = openRegularObject(name, info, &foreign);
  if (foreign && refusedOwner != nullptr) {
    describeOwner(info.st_uid, *refusedOwner);
  }
  return fd >= 0 ? fd : kNoMapping;
}

const void* mapViewReadOnly(MappingHandle handle, std::size_t bytes) {
  struct stat info {};
  if (bytes == 0 || fstat(handle, &info) != 0 || !holdsAtLeast(info, bytes)) {
    return nullptr;
  }
  void* view = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, handle, 0);
  if (view == MAP_FAILED) {
    return nullptr;
  }
  // The producer may shrink the block later; a view that could not survive that is not handed
  // out.
  if (!view_guard::watch(view, bytes)) {
    munmap(view, bytes);
    return nullptr;
  }
  return view;
}

void unmapView(const void* view, std::size_t bytes) {
  view_guard::unwatch(view);
  munmap(const_cast<void*>(view), bytes);
}

void closeMapping(MappingHandle handle) { close(handle); }

bool mappingStillCurrent(MappingHandle handle, const char* name, std::size_t bytes) {
  // A handler installed since the view was mapped would take its faults: take SIGBUS back (one
  // look at the disposition while the guard still holds it).
  view_guard::rehold();
  struct stat held {};
  if (fstat(handle, &held) != 0 || !holdsAtLeast(held, bytes)) {
    return false;
  }
  // Unlinked: the name now names another object, or nothing.
  ShmName objectName{};
  struct stat named {};
  if (!makeShmName(name, objectName) || !statObjectFile(objectName, named) ||
      !S_ISREG(named.st_mode)) {
    return false;
  }
  // The same object, still owned by the user that opened it (this one) or root.
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
         trustedOwner(named.st_uid, gOpenedAs.load(std::memory_order_relaxed));
}

bool viewFaulted(const void* view) { return view_guard::faulted(view); }

bool describeMappingOwner(MappingHandle handle, BlockOwner& owner) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    return false;
  }
  // No name looked up: the user database may allocate, and the block may be taken in a pass.
  const unsigned long number = info.st_uid;
  std::snprintf(owner.text, sizeof owner.text, "user %lu%s", number,
                info.st_uid == geteuid() ? " (this program's own user)"
                : info.st_uid == 0       ? " (the administrator)"
                                         : "");
  return true;
}

BlockStatus queryBlock(const char* name, std::size_t bytes, BlockOwner* owner) {
  struct stat info {};
  bool foreign = false;
  const int fd = openRegularObject(name, info, &foreign);
  if (foreign) {
    if (owner != nullptr) {
      describeOwner(info.st_uid, *owner);
    }
    return BlockStatus::kOtherOwner;
  }
  if (fd < 0) {
    if (errno == ENOENT) {
      return BlockStatus::kAbsent;
    }
    if (errno == EACCES) {
      if (owner != nullptr && info.st_ino != 0) {
        describeOwner(info.st_uid, *owner);
      }
      return BlockStatus::kNotReadable;
    }
    return BlockStatus::kError;
  }
  close(fd);
  return holdsAtLeast(info, bytes) ? BlockStatus::kUsable : BlockStatus::kTooSmall;
}

bool blockOwnedByOtherUser(const char* name, BlockOwner& owner) {
  ShmName objectName{};
  if (!makeShmName(name, objectName)) {
    return false;
  }
  // Without read access the object cannot be opened to ask; its file says the same.
  struct stat info {};
  if (!statObjectFile(objectName, info) || trustedOwner(info.st_uid)) {
    return false;
  }
  describeOwner(info.st_uid, owner);
  return true;
}

}  // namespace platform
