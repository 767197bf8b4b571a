// Keeps reads of read-only shared views alive when the producer shrinks the block under them: a
// load past the block's new end raises SIGBUS, which here replaces the view's pages with zero
// pages and marks the view, instead of ending the process.
#pragma once

#include <cstddef>

namespace platform::view_guard {

// Starts watching the `bytes` bytes at `view` (a fresh mmap result). Takes the SIGBUS disposition
// if another one holds it, keeping that one for signals that are not a watched view's. False when
// no more views can be watched or the handler cannot be installed. Threads may watch at once.
//
// A SIGBUS that is not a watched view's goes to the disposition found: the guard puts that one
// back and lets the system deliver the signal to it again, with its own mask and flags (a load's
// fault by running the load again, a sent signal by raising it), then takes the signal back at the
// next faulted() or rehold(). So a library that recovers from its own SIGBUS by siglongjmp goes on
// working however often it does. Out of reach:
//   - a handler installed after the guard that does not hand SIGBUS on: until the guard takes the
//     signal back (watch, rehold), a watched view's fault goes to that handler, which may end the
//     process, or return and have the load fault again for ever;
//   - between a hand-on and the next faulted() or rehold(), no view is guarded;
//   - a handler installed after the guard that chains to it, once the guard has taken the signal
//     back from it: the guard cannot know what that handler found before it, and ends a fault that
//     is neither one's as the default does (the process ends by SIGBUS);
//   - a sent SIGBUS reaches the previous handler as raised by this process, not by its sender.
bool watch(const void* view, std::size_t bytes);

// Takes the SIGBUS disposition back if another one holds it, as watch does; system calls, for the
// reader's occasional check of its block.
bool rehold();

// Stops watching `view`; call it before unmapping the view.
void unwatch(const void* view);

// Whether a read of the watched `view` has faulted since watch. Loads only, except right after
// the guard handed a SIGBUS on, when it takes the signal back.
bool faulted(const void* view);

}  // namespace platform::view_guard
