// Named shared memory: the read-only consumer side the product uses, and the producer side that
// the gaze publisher and the tests use to create a block.
#pragma once

#include <cstddef>

namespace platform {

#if defined(_WIN32)
using MappingHandle = void*;  // a HANDLE
inline constexpr MappingHandle kNoMapping = nullptr;
#else
using MappingHandle = int;  // a file descriptor
inline constexpr MappingHandle kNoMapping = -1;
#endif

// The owner of a block that is refused for being another user's, as a line can name it:
// "user 1001 (alice)", or "user 1001" when the system knows no name for the number.
struct BlockOwner {
  char text[96] = {};
};

// Opens the existing block `name` (plain, no prefix) for reading only; the handle is not inherited
// by child processes. kNoMapping when the block does not exist or may not be opened, and for a
// name the system cannot take as it is (empty, too long, or with a path separator on POSIX). On
// POSIX it never waits (a FIFO under the name would block a plain open) and takes only a regular
// shared-memory object: anything else under the name counts as no block. Nor does it take a block
// owned by another user than this process's own or the administrator (root): any local user may
// create the name first, and the gaze would then be theirs. Such a block is described in
// `*refusedOwner` when one is given, which is left alone otherwise. On Windows the name lives in
// the reader's own session, which other sessions cannot create it in, so it is never refused so.
MappingHandle openMappingReadOnly(const char* name, BlockOwner* refusedOwner = nullptr);

// Maps the first `bytes` bytes of the block read-only; nullptr when that fails, also when the
// block is smaller than `bytes` and, on POSIX, when the view cannot be watched for a shrinking
// block (see viewFaulted).
const void* mapViewReadOnly(MappingHandle handle, std::size_t bytes);

// Releases a view from mapViewReadOnly; the result is not examined.
void unmapView(const void* view, std::size_t bytes);

// Closes a handle from openMappingReadOnly; the result is not examined.
void closeMapping(MappingHandle handle);

// Who owns the block behind `handle` (from openMappingReadOnly), as the log names it when the
// block is taken: "user 1000 (this program's own user)" on POSIX. No allocation. On Windows the
// block's name lives in the reader's own session, which is what is said of it. False when the
// system cannot say.
bool describeMappingOwner(MappingHandle handle, BlockOwner& owner);

// Whether the block behind `handle` is still the one named `name` and still holds at least
// `bytes` bytes. On POSIX a producer that exits removes the name and a restarted one makes a new
// object under it, so a reader must look again to follow it. On Windows a named mapping lives
// while any handle to it is open, so a restarted producer opens the very one held here: always
// true. Makes system calls; the gaze link asks only every few seconds.
bool mappingStillCurrent(MappingHandle handle, const char* name, std::size_t bytes);

// Whether a read of `view` (from mapViewReadOnly) hit memory the block no longer has, because the
// producer shrank it under the view. Such a read does not end the process: from then on the view
// reads as zeros until it is released. No system call. Always false on Windows, where a mapped
// section cannot shrink.
bool viewFaulted(const void* view);

// What a reader finds at a named block, for telling a user why no gaze arrives.
enum class BlockStatus {
  kUsable,       // there, at least the bytes asked for, readable by this user
  kAbsent,       // no block of that name
  kTooSmall,     // there, but smaller than the bytes asked for
  kNotReadable,  // there, but this user may not read it
  kOtherOwner,   // there, but owned by another user (not root), so the program does not use it
  kError,        // the system would not say (or the name is one it cannot take)
};

// Looks at the block `name` as openMappingReadOnly and mapViewReadOnly would, for `bytes` bytes,
// and lets go of it again; nothing in it is read. For kOtherOwner, `*owner` (when given) says who.
BlockStatus queryBlock(const char* name, std::size_t bytes, BlockOwner* owner = nullptr);

// Whether the block `name` is there and owned by another user than this process's own and root,
// readable or not, with `owner` then saying who: the reason a producer cannot replace it. Always
// false on Windows.
bool blockOwnedByOtherUser(const char* name, BlockOwner& owner);

}  // namespace platform
