// Writing samples into the gaze block for the producers.
#include "producer/gaze_block_writer.h"

#include <atomic>

#include "core/gaze_block_layout.h"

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
