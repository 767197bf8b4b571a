// Making, writing and letting go of the gaze block for the tools that publish a gaze.
#include "gaze_block_writer.h"

#include <atomic>
#include <string>

#include "gaze_block_layout.h"
#include "output_lines.h"
#include "shared_memory.h"

namespace {

void writeError(std::FILE* errors, std::string_view program, std::string_view text,
                std::string_view detail = {}) {
  std::string line(program);
  line += ": ";
  line += text;
  writeLine(errors, line, detail);
}

// Names the owner of a block of another user, which this producer can neither replace nor
// remove; true when it said so.
bool sayOtherOwner(std::FILE* errors, std::string_view program) {
  platform::BlockOwner owner;
  if (!platform::blockOwnedByOtherUser(kGazeBlockName, owner)) {
    return false;
  }
  writeError(errors, program, "the block of that name belongs to another user, ",
             std::string(owner.text) + ": only that user or root can replace it");
  return true;
}

}  // namespace

void withdrawGazeSample(void* blockView) { static_cast<volatile GazeBlock*>(blockView)->valid = 0; }

void startGazeMark(void* blockView) {
  auto* block = static_cast<GazeBlock*>(blockView);
  std::atomic_ref<std::uint32_t>(block->mark.flags).store(0, std::memory_order_relaxed);
  std::atomic_ref<std::uint32_t>(block->mark.magic)
      .store(GAZE_BLOCK_MARK_MAGIC, std::memory_order_release);
}

void startGazeHeartbeat(void* blockView) {
  auto* block = static_cast<GazeBlock*>(blockView);
  std::atomic_ref<std::uint32_t>(block->mark.flags)
      .store(GAZE_BLOCK_MARK_HEARTBEAT, std::memory_order_release);
}

void refreshGazeHeartbeat(void* blockView, std::int64_t nowNs) {
  auto* block = static_cast<GazeBlock*>(blockView);
  std::atomic_ref<std::int64_t>(block->heartbeatNs).store(nowNs, std::memory_order_release);
}

void writeMarkedGazeSample(void* blockView, Vec3 direction, std::int32_t validWord,
                           std::uint64_t sampleCounter, std::int64_t sampleTimeNs) {
  // Atomic stores: each field is one aligned store that no compiler merges, splits or drops.
  auto* block = static_cast<GazeBlock*>(blockView);
  std::atomic_ref<float>(block->gazeDir.x).store(direction.x, std::memory_order_relaxed);
  std::atomic_ref<float>(block->gazeDir.y).store(direction.y, std::memory_order_relaxed);
  std::atomic_ref<float>(block->gazeDir.z).store(direction.z, std::memory_order_relaxed);
  std::atomic_ref<std::int64_t>(block->mark.sampleTimeNs)
      .store(sampleTimeNs, std::memory_order_relaxed);
  std::atomic_ref<std::int64_t>(block->heartbeatNs).store(sampleTimeNs, std::memory_order_relaxed);
  std::atomic_ref<std::uint64_t>(block->mark.sampleCounter)
      .store(sampleCounter, std::memory_order_relaxed);
  std::atomic_ref<std::int32_t>(block->valid).store(validWord, std::memory_order_release);
}

void writeGazeSample(void* blockView, Vec3 direction, std::int32_t validWord,
                     std::int64_t sampleTimeNs) {
  // The counter goes on from the block's own, so that a reader that held the block of a previous
  // run sees it move.
  auto* block = static_cast<GazeBlock*>(blockView);
  const std::uint64_t counter =
      std::atomic_ref<std::uint64_t>(block->mark.sampleCounter).load(std::memory_order_relaxed);
  writeMarkedGazeSample(blockView, direction, validWord, counter + 1, sampleTimeNs);
}

bool openGazeBlock(platform::ProducedBlock& block, bool replace, std::FILE* errors,
                   std::string_view program) {
  std::string errorText;
  if (replace) {
    if (platform::replaceSharedBlock(kGazeBlockName, kGazeBlockBytes, block, errorText)) {
      startGazeMark(block.view);
      return true;
    }
    writeError(errors, program, "cannot take over the shared block: ", errorText);
    sayOtherOwner(errors, program);
    return false;
  }
  if (platform::createSharedBlock(kGazeBlockName, kGazeBlockBytes, block, errorText)) {
    startGazeMark(block.view);
    return true;
  }
  writeError(errors, program, "cannot create the shared block: ", errorText);
  if (sayOtherOwner(errors, program)) {
    return false;
  }
  const platform::MappingHandle existing = platform::openMappingReadOnly(kGazeBlockName);
  if (existing != platform::kNoMapping) {
    platform::closeMapping(existing);
    writeError(errors, program,
               "a block of that name exists; if no other producer is running, --replace "
               "takes it over");
  }
  return false;
}

bool reportCutGazeBlock(const platform::ProducedBlock& block, std::FILE* errors,
                        std::string_view program) {
  if (!platform::sharedBlockCut(block)) {
    return false;
  }
  writeError(errors, program,
             "the shared block was cut below its size by another process; stopping, as no "
             "reader can see the samples any more");
  return true;
}

void closeGazeBlock(platform::ProducedBlock& block, std::FILE* errors, std::string_view program) {
  if (block.view == nullptr) {
    return;
  }
  withdrawGazeSample(block.view);
  platform::releaseSharedBlock(block);
  std::string errorText;
  if (!platform::removeSharedBlockName(kGazeBlockName, errorText)) {
    writeError(errors, program, "cannot remove the shared block: ", errorText);
  }
}
