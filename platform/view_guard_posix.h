// Keeps reads of read-only shared views alive when the producer shrinks the block under them: a
// load past the block's new end raises SIGBUS, which here replaces the view's pages with zero
// pages and marks the view, instead of ending the process.
#pragma once

#include <cstddef>

namespace platform::view_guard {

// Starts watching the `bytes` bytes at `view` (a fresh mmap result). Takes the SIGBUS disposition
// if another one holds it, keeping that one for signals that are not a watched view's. False when
// no more views can be watched or the handler cannot be installed.
bool watch(const void* view, std::size_t bytes);

// Stops watching `view`; call it before unmapping the view.
void unwatch(const void* view);

// Whether a read of the watched `view` has faulted since watch. Loads only.
bool faulted(const void* view);

}  // namespace platform::view_guard
