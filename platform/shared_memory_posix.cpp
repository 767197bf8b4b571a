// Read-only named shared memory on POSIX systems: the block "name" is the object "/name".
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "describe_posix.h"
#include "shared_memory.h"
#include "shm_name_posix.h"
#include "view_guard_posix.h"

namespace platform {

namespace {

// Where this system keeps its shared-memory objects as files, for the owner of one that this
// user may not open.
constexpr char kShmFolder[] = "/dev/shm";

// This process's own user and the administrator may own the block the program reads.
bool trustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

void describeOwner(uid_t owner, BlockOwner& description) {
  describeUser(owner, description.text, sizeof description.text);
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
    return -1;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (!trustedOwner(info.st_uid)) {
    close(fd);
    if (foreign != nullptr) {
      *foreign = true;
    }
    errno = EPERM;
    return -1;
  }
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
  // A handler installed since the view was mapped would take its faults: take SIGBUS back.
  view_guard::rehold();
  struct stat held {};
  if (fstat(handle, &held) != 0 || !holdsAtLeast(held, bytes)) {
    return false;
  }
  // Unlinked: the name now names another object, or nothing this reader can open.
  struct stat named {};
  const int fd = openRegularObject(name, named);
  if (fd < 0) {
    return false;
  }
  close(fd);
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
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
    return errno == EACCES ? BlockStatus::kNotReadable : BlockStatus::kError;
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
  char path[sizeof kShmFolder + sizeof objectName.text];
  std::snprintf(path, sizeof path, "%s%s", kShmFolder, objectName.text);
  struct stat info {};
  if (stat(path, &info) != 0 || trustedOwner(info.st_uid)) {
    return false;
  }
  describeOwner(info.st_uid, owner);
  return true;
}

}  // namespace platform
