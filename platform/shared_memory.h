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

// Opens the existing block `name` (plain, no prefix) for reading only; the handle is not inherited
// by child processes. kNoMapping when the block does not exist or may not be opened, and for a
// name the system cannot take as it is (empty, too long, or with a path separator on POSIX).
MappingHandle openMappingReadOnly(const char* name);

// Maps the first `bytes` bytes of the block read-only; nullptr when that fails, also when the
// block is smaller than `bytes`.
const void* mapViewReadOnly(MappingHandle handle, std::size_t bytes);

// Releases a view from mapViewReadOnly; the result is not examined.
void unmapView(const void* view, std::size_t bytes);

// Closes a handle from openMappingReadOnly; the result is not examined.
void closeMapping(MappingHandle handle);

// What a reader finds at a named block, for telling a user why no gaze arrives.
enum class BlockStatus {
  kUsable,       // there, at least the bytes asked for, readable by this user
  kAbsent,       // no block of that name
  kTooSmall,     // there, but smaller than the bytes asked for
  kNotReadable,  // there, but this user may not read it
  kError,        // the system would not say (or the name is one it cannot take)
};

// Looks at the block `name` as openMappingReadOnly and mapViewReadOnly would, for `bytes` bytes,
// and lets go of it again; nothing in it is read.
BlockStatus queryBlock(const char* name, std::size_t bytes);

}  // namespace platform
