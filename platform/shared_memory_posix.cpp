// Read-only named shared memory on POSIX systems: the block "name" is the object "/name".
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shared_memory.h"
#include "shm_name_posix.h"
#include "view_guard_posix.h"

namespace platform {

namespace {

// Opens the object `name` read-only and without waiting, and keeps it only when it is a regular
// shared-memory object: anyone may put a FIFO under the name, and a plain open of one waits for
// a writer for ever. Fills `info` for the caller. On failure errno says why: the open's own
// reason (ENOENT: no object; EACCES: not this user's to read), or EINVAL for a name that cannot be
// one and for something that is not a block.
int openRegularObject(const char* name, struct stat& info) {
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
  return fd;
}

bool holdsAtLeast(const struct stat& info, std::size_t bytes) {
  return info.st_size >= 0 && static_cast<std::size_t>(info.st_size) >= bytes;
}

}  // namespace

MappingHandle openMappingReadOnly(const char* name) {
  struct stat info {};
  const int fd = openRegularObject(name, info);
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

BlockStatus queryBlock(const char* name, std::size_t bytes) {
  struct stat info {};
  const int fd = openRegularObject(name, info);
  if (fd < 0) {
    if (errno == ENOENT) {
      return BlockStatus::kAbsent;
    }
    return errno == EACCES ? BlockStatus::kNotReadable : BlockStatus::kError;
  }
  close(fd);
  return holdsAtLeast(info, bytes) ? BlockStatus::kUsable : BlockStatus::kTooSmall;
}

}  // namespace platform
