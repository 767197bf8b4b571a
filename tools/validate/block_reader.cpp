// Reading the gaze block for gaze-validate. The producer writes at any time and takes no lock:
// with the mark it stores direction, time, counter, then valid; a read that sees the counter
// change while it loads the rest loads them once more, so a sample is not paired with the next
// one's counter.
#include "block_reader.h"

#include <cmath>

#include "gaze_block.h"

namespace {

bool usableDirection(const Dir3& d) {
  return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) &&
         (d.x != 0.0 || d.y != 0.0 || d.z != 0.0);
}

Dir3 loadDirection(const volatile GazeBlock* block) {
  return Dir3{block->gazeDir.x, block->gazeDir.y, block->gazeDir.z};
}

}  // namespace

bool openBlock(BlockReader& reader) {
  if (reader.view != nullptr) {
    return true;
  }
  reader.handle = platform::openMappingReadOnly(kGazeBlockName);
  if (reader.handle == platform::kNoMapping) {
    return false;
  }
  reader.view =
      static_cast<const GazeBlock*>(platform::mapViewReadOnly(reader.handle, kGazeBlockBytes));
  if (reader.view == nullptr) {
    platform::closeMapping(reader.handle);
    reader.handle = platform::kNoMapping;
    return false;
  }
  reader.last = GazeRead{};
  return true;
}

void closeBlock(BlockReader& reader) {
  if (reader.view != nullptr) {
    platform::unmapView(reader.view, kGazeBlockBytes);
    reader.view = nullptr;
  }
  if (reader.handle != platform::kNoMapping) {
    platform::closeMapping(reader.handle);
    reader.handle = platform::kNoMapping;
  }
}

void keepBlockCurrent(BlockReader& reader) {
  if (reader.view != nullptr &&
      (platform::viewFaulted(reader.view) ||
       !platform::mappingStillCurrent(reader.handle, kGazeBlockName, kGazeBlockBytes))) {
    closeBlock(reader);
  }
  openBlock(reader);
}

GazeRead readBlock(BlockReader& reader, std::int64_t nowNs) {
  GazeRead read;
  read.readNs = nowNs;
  const volatile GazeBlock* block = reader.view;
  if (block == nullptr || block->valid != GAZE_BLOCK_VALID) {
    reader.last = read;
    return read;
  }
  if (block->mark.magic == GAZE_BLOCK_MARK_MAGIC) {
    const std::uint64_t counter = block->mark.sampleCounter;
    const bool heartbeat = (block->mark.flags & GAZE_BLOCK_MARK_HEARTBEAT) != 0;
    const std::int64_t heartbeatNs = heartbeat ? block->heartbeatNs : 0;
    if (reader.last.valid && reader.last.marked && counter == reader.last.counter &&
        !platform::viewFaulted(reader.view)) {
      read = reader.last;  // the same sample again, live by its heartbeat when it has one
      read.readNs = nowNs;
      read.heartbeatNs = heartbeatNs;
      return read;
    }
    read.marked = true;
    read.heartbeat = heartbeat;
    read.heartbeatNs = heartbeatNs;
    for (int attempt = 0; attempt < 2; ++attempt) {
      read.counter = attempt == 0 ? counter : block->mark.sampleCounter;
      read.sampleNs = block->mark.sampleTimeNs;
      read.dir = loadDirection(block);
      if (block->mark.sampleCounter == read.counter) {
        break;
      }
    }
  } else {
    read.dir = loadDirection(block);
  }
  // A shrunk block reads as zeros; a direction of NaNs or zeros is no sample.
  read.valid = !platform::viewFaulted(reader.view) && usableDirection(read.dir);
  reader.last = read;
  return read;
}
