// Read-only named shared memory on POSIX systems: the block "name" is the object "/name".
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shared_memory.h"
#include "platform/shm_name_posix.h"

namespace platform {

MappingHandle openMappingReadOnly(const char* name) {
  ShmName objectName{};
  if (!makeShmName(name, objectName)) {
    return kNoMapping;
  }
  const int fd = shm_open(objectName.text, O_RDONLY | O_CLOEXEC, 0);
  return fd >= 0 ? fd : kNoMapping;
}

const void* mapViewReadOnly(MappingHandle handle, std::size_t bytes) {
  struct stat info {};
  if (bytes == 0 || fstat(handle, &info) != 0 || info.st_size < 0 ||
      static_cast<std::size_t>(info.st_size) < bytes) {
    return nullptr;
  }
  void* view = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, handle, 0);
  return view != MAP_FAILED ? view : nullptr;
}

void unmapView(const void* view, std::size_t bytes) { munmap(const_cast<void*>(view), bytes); }

void closeMapping(MappingHandle handle) { close(handle); }

BlockStatus queryBlock(const char* name, std::size_t bytes) {
  ShmName objectName{};
  if (!makeShmName(name, objectName)) {
    return BlockStatus::kError;
  }
  // Non-blocking: something other than a block under the name (a FIFO) must not hold the
  // question up.
  const int fd = shm_open(objectName.text, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) {
    if (errno == ENOENT) {
      return BlockStatus::kAbsent;
    }
    return errno == EACCES ? BlockStatus::kNotReadable : BlockStatus::kError;
  }
  struct stat info {};
  BlockStatus status = BlockStatus::kUsable;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    status = BlockStatus::kError;
  } else if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) < bytes) {
    status = BlockStatus::kTooSmall;
  }
  close(fd);
  return status;
}

}  // namespace platform
