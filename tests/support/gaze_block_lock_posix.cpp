// The gaze block lock on POSIX systems: flock on a file beside the block, so a crashed holder
// frees it and a test run with a shared-memory folder of its own (scripts/test) has its own lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/gaze_block_lock.h"

namespace {
constexpr char kLockPath[] = "/dev/shm/gaze-overlay-gaze-block.lock";
int gFd = -1;
}  // namespace

namespace gaze_block_lock {

void lockMachine() {
  gFd = open(kLockPath, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (gFd < 0) {
    // Without the file the tests still run; only runs in parallel could then collide.
    std::perror("gaze block lock: open");
    return;
  }
  while (flock(gFd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void unlockMachine() {
  if (gFd >= 0) {
    close(gFd);  // drops the flock with it
    gFd = -1;
  }
}

}  // namespace gaze_block_lock
