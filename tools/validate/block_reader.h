// gaze-validate's read-only view of the gaze block: opened and checked now and then, read on
// every pass with loads only (no system call), the freshness mark's counter first so that a
// sample read again costs one load.
#pragma once

#include <cstdint>

#include "quality_figures.h"
#include "shared_memory.h"

struct GazeBlock;

struct BlockReader {
  platform::MappingHandle handle = platform::kNoMapping;  // owned
  const GazeBlock* view = nullptr;                        // owned read-only view
  GazeRead last;  // the previous read, handed out again while the counter stands still
};

// Opens and maps the block when it is not held. True when it is held afterwards. System calls.
bool openBlock(BlockReader& reader);

// Lets the block go when the one held is no longer the one under the name (a producer that
// restarted) or shrank, and opens the current one. System calls: call it every few seconds.
void keepBlockCurrent(BlockReader& reader);

// Unmaps and closes what the reader holds.
void closeBlock(BlockReader& reader);

// One read of the block at `nowNs`: valid only when the block is held, its valid word is 1 and
// the direction finite and not zero. Loads only.
GazeRead readBlock(BlockReader& reader, std::int64_t nowNs);
