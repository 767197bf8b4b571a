// The producer side of named shared memory: creating a block read-write and letting it go. The
// product never creates the block; the gaze publisher and the tests do.
#pragma once

#include <cstddef>
#include <string>

#include "platform/shared_memory.h"

namespace platform {

// A block this process created: its handle and its writable view of `bytes` bytes.
struct ProducedBlock {
  MappingHandle handle = kNoMapping;
  void* view = nullptr;
  std::size_t bytes = 0;
};

// Creates the block `name` (plain, no prefix) of `bytes` bytes, zero-filled, and maps it
// read-write. Fails, with the reason in `errorText`, when a block of that name already exists, so
// that a running producer's block is never resized under it.
bool createSharedBlock(const char* name, std::size_t bytes, ProducedBlock& block,
                       std::string& errorText);

// Takes over the block `name` that a producer left behind, so that a new producer can write it:
// on POSIX the old object is removed (readers holding it follow the new one) and a new one is
// created; on Windows, where a section lives while a reader holds it, the existing section is
// opened read-write and mapped, `bytes` of it, and only created when there is none.
bool replaceSharedBlock(const char* name, std::size_t bytes, ProducedBlock& block,
                        std::string& errorText);

// Whether another process cut the block below its size under this view (POSIX: a store past the
// new end faulted). The view then still takes stores, but no reader sees them. Never on Windows,
// where a section keeps its size.
bool sharedBlockCut(const ProducedBlock& block);

// Unmaps the view and closes the handle, each only if set, and resets the record; a second call
// does nothing. Other processes' views stay valid.
void releaseSharedBlock(ProducedBlock& block);

// Removes the name, so that later opens fail and a new block can be created; existing views and
// handles stay valid. True when the name is gone (also when it was never there). On Windows the
// name lives exactly as long as some handle to it, so this only reports true.
bool removeSharedBlockName(const char* name, std::string& errorText);

}  // namespace platform
