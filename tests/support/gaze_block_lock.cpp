// Nesting for the gaze block lock: a test may hold a guard while a producer it makes takes its
// own, and the system's lock must not be taken twice by one process.
#include "tests/support/gaze_block_lock.h"

namespace {
int gDepth = 0;
}  // namespace

namespace gaze_block_lock {

void acquire() {
  if (gDepth++ == 0) {
    lockMachine();
  }
}

void release() {
  if (gDepth > 0 && --gDepth == 0) {
    unlockMachine();
  }
}

}  // namespace gaze_block_lock
