// Making, writing and letting go of the gaze block for the tools that publish a gaze.
#include "gaze_block_writer.h"

#include <atomic>
#include <string>

#include "gaze_block.h"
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

void storeDirection(volatile GazeBlock* block, Vec3 direction) {
  block->gazeDir.x = direction.x;
  block->gazeDir.y = direction.y;
  block->gazeDir.z = direction.z;
}

}  // namespace

void markGazeBlock(void* blockView) {
  auto* block = static_cast<volatile GazeBlock*>(blockView);
  block->mark.reserved = 0;
  block->mark.magic = GAZE_BLOCK_MARK_MAGIC;
}

void writeGazeSample(void* blockView, Vec3 direction, std::int32_t validWord,
                     std::int64_t sampleTimeNs) {
  // Volatile stores: the reader is another process, so none of them may be merged or dropped.
  // The counter goes on from the block's own, so a reader that held the block of a previous run
  // sees it move.
  auto* block = static_cast<volatile GazeBlock*>(blockView);
  storeDirection(block, direction);
  block->mark.sampleTimeNs = sampleTimeNs;
  block->mark.sampleCounter = block->mark.sampleCounter + 1;
  std::atomic_thread_fence(std::memory_order_release);
  block->valid = validWord;
}

void withdrawGazeSample(void* blockView) { static_cast<volatile GazeBlock*>(blockView)->valid = 0; }

void writeUnmarkedGazeSample(void* blockView, Vec3 direction, std::int32_t validWord) {
  auto* block = static_cast<volatile GazeBlock*>(blockView);
  storeDirection(block, direction);
  std::atomic_thread_fence(std::memory_order_release);
  block->valid = validWord;
}

bool openGazeBlock(platform::ProducedBlock& block, bool replace, std::FILE* errors,
                   std::string_view program) {
  std::string errorText;
  if (replace) {
    if (platform::replaceSharedBlock(kGazeBlockName, kGazeBlockBytes, block, errorText)) {
      markGazeBlock(block.view);
      return true;
    }
    writeError(errors, program, "cannot take over the shared block: ", errorText);
    sayOtherOwner(errors, program);
    return false;
  }
  if (platform::createSharedBlock(kGazeBlockName, kGazeBlockBytes, block, errorText)) {
    markGazeBlock(block.view);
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
