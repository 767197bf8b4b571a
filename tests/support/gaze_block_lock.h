// A machine-wide lock on the gaze block's name. CTest's resource lock serialises the tests of one
// run; this one also keeps two test runs (two build folders, say) from sharing the one block.
#pragma once

namespace gaze_block_lock {

// Takes the lock, waiting for another process to let go of it; nested calls in one process count.
void acquire();

// Gives back one acquire; the last one lets another process in.
void release();

// The per-OS halves behind acquire and release: take and drop the system's lock, once each.
void lockMachine();
void unlockMachine();

}  // namespace gaze_block_lock
