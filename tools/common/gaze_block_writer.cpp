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

}  // namespace

void writeGazeSample(void* blockView, Vec3 direction, std::int32_t validWord) {
  // Volatile stores: the reader is another process, so none of them may be merged or dropped.
  auto* block = static_cast<volatile GazeBlock*>(blockView);
  block->gazeDir.x = direction.x;
  block->gazeDir.y = direction.y;
  block->gazeDir.z = direction.z;
  // A release store, so that on a CPU that reorders stores the direction lands first.
  std::atomic_ref<std::int32_t>(static_cast<GazeBlock*>(blockView)->valid)
      .store(validWord, std::memory_order_release);
}

void withdrawGazeSample(void* blockView) { static_cast<volatile GazeBlock*>(blockView)->valid = 0; }

void startGazeMark(void* blockView) {
  auto* block = static_cast<GazeBlock*>(blockView);
  std::atomic_ref<std::uint32_t>(block->mark.reserved).store(0, std::memory_order_relaxed);
  std::atomic_ref<std::uint32_t>(block->mark.magic)
      .store(GAZE_BLOCK_MARK_MAGIC, std::memory_order_release);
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
  std::atomic_ref<std::uint64_t>(block->mark.sampleCounter)
      .store(sampleCounter, std::memory_order_relaxed);
  std::atomic_ref<std::int32_t>(block->valid).store(validWord, std::memory_order_release);
}

bool openGazeBlock(platform::ProducedBlock& block, bool replace, std::FILE* errors,
                   std::string_view program) {
  std::string errorText;
  if (replace) {
    if (platform::replaceSharedBlock(kGazeBlockName, kGazeBlockBytes, block, errorText)) {
      return true;
    }
    writeError(errors, program, "cannot take over the shared block: ", errorText);
    return false;
  }
  if (platform::createSharedBlock(kGazeBlockName, kGazeBlockBytes, block, errorText)) {
    return true;
  }
  writeError(errors, program, "cannot create the shared block: ", errorText);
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
