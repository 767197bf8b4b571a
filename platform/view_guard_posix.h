// Keeps shared views alive when another process shrinks the block under them: a load or store
// past the block's new end raises SIGBUS, which here replaces the view's pages with private zero
// pages and marks the view, instead of ending the process.
#pragma once

#include <cstddef>

namespace platform::view_guard {

// What the process does with a view: a reader's pages are replaced read-only, a producer's
// writable, so that its stores after the fault land in pages no one else sees.
enum class Access { kLoads, kLoadsAndStores };

// Starts watching the `bytes` bytes at `view` (a fresh mmap result). Takes the SIGBUS disposition
// if another one holds it, keeping that one for signals that are not a watched view's. False when
// no more views can be watched or the handler cannot be installed.
bool watch(const void* view, std::size_t bytes, Access access = Access::kLoads);

// Stops watching `view`; call it before unmapping the view.
void unwatch(const void* view);

// Whether an access to the watched `view` has faulted since watch. Loads only.
bool faulted(const void* view);

}  // namespace platform::view_guard
