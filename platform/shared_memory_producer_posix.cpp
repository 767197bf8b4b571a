// Creating and removing a named block on POSIX systems (shm_open, ftruncate, mmap, shm_unlink).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/shared_memory_producer.h"
#include "platform/shm_name_posix.h"
#include "platform/view_guard_posix.h"

namespace platform {

namespace {

// Owner read-write only: the gaze is the wearer's, and the reader runs as the same user.
constexpr mode_t kBlockMode = 0600;

}  // namespace

bool createSharedBlock(const char* name, std::size_t bytes, ProducedBlock& block,
                       std::string& errorText) {
  releaseSharedBlock(block);
  ShmName objectName{};
  if (!makeShmName(name, objectName)) {
    setSystemErrorText(errorText, "invalid block name", EINVAL);
    return false;
  }
  if (bytes == 0) {
    setSystemErrorText(errorText, "invalid block size", EINVAL);
    return false;
  }
  const int fd = shm_open(objectName.text, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, kBlockMode);
  if (fd < 0) {
    setSystemErrorText(errorText, "shm_open", errno);
    return false;
  }
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    const int error = errno;
    close(fd);
    shm_unlink(objectName.text);
    setSystemErrorText(errorText, "ftruncate", error);
    return false;
  }
  void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    const int error = errno;
    close(fd);
    shm_unlink(objectName.text);
    setSystemErrorText(errorText, "mmap", error);
    return false;
  }
  // A block another process cuts to fewer bytes would end this one by SIGBUS at the next store.
  // Without a free watch slot the view goes on unguarded, as a producer's always did.
  view_guard::watch(view, bytes, view_guard::Access::kLoadsAndStores);
  block.handle = fd;
  block.view = view;
  block.bytes = bytes;
  return true;
}

bool replaceSharedBlock(const char* name, std::size_t bytes, ProducedBlock& block,
                        std::string& errorText) {
  // When removal fails, creation is not tried and `block` keeps what it held, since only
  // createSharedBlock releases it.
  return removeSharedBlockName(name, errorText) && createSharedBlock(name, bytes, block, errorText);
}

bool sharedBlockCut(const ProducedBlock& block) {
  return block.view != nullptr && view_guard::faulted(block.view);
}

void releaseSharedBlock(ProducedBlock& block) {
  if (block.view != nullptr) {
    view_guard::unwatch(block.view);
    munmap(block.view, block.bytes);
    block.view = nullptr;
  }
  if (block.handle != kNoMapping) {
    close(block.handle);
    block.handle = kNoMapping;
  }
  block.bytes = 0;
}

bool removeSharedBlockName(const char* name, std::string& errorText) {
  ShmName objectName{};
  if (!makeShmName(name, objectName)) {
    setSystemErrorText(errorText, "invalid block name", EINVAL);
    return false;
  }
  if (shm_unlink(objectName.text) != 0 && errno != ENOENT) {
    setSystemErrorText(errorText, "shm_unlink", errno);
    return false;
  }
  return true;
}

}  // namespace platform
