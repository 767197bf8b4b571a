// Test fixtures for the gaze block: a guard that owns the block's name for a test, and a producer
// that creates the block and writes samples into it as an eye tracker would.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/gaze_block_layout.h"
#include "core/vec3.h"
#include "platform/shared_memory_producer.h"

// Holds the machine-wide lock on the block's name for its lifetime and removes a block left behind
// by a crashed run, so the test starts with no block. A test that checks the block's absence makes
// one of these; a GazeProducer has one of its own.
class GazeBlockGuard {
 public:
  GazeBlockGuard();
  ~GazeBlockGuard();
  GazeBlockGuard(const GazeBlockGuard&) = delete;
  GazeBlockGuard& operator=(const GazeBlockGuard&) = delete;
};

// Creates the block "EyeTrackingMemmapData" of `bytes` bytes (64 unless asked otherwise),
// zero-filled, and removes it when destroyed, also when the test fails. A failure to create is a
// test failure.
class GazeProducer {
 public:
  explicit GazeProducer(std::size_t bytes = kGazeBlockBytes);
  ~GazeProducer();
  GazeProducer(const GazeProducer&) = delete;
  GazeProducer& operator=(const GazeProducer&) = delete;

  // Whether the block was created and is still there.
  bool ok() const { return block_.view != nullptr; }

  // Writes the direction at offsets 24, 28, 32 and the valid word at 48.
  void write(Vec3 dir, std::int32_t valid);

  // Writes the freshness mark in bytes 0..23: `magic` (GAZE_BLOCK_MARK_MAGIC to mark the block),
  // the sample counter and the sample's time.
  void writeMark(std::uint32_t magic, std::uint64_t counter, std::int64_t sampleTimeNs);

  // Writes `count` raw bytes at `offset`, within the block.
  void writeBytes(std::size_t offset, const void* data, std::size_t count);

  // Releases the producer's view and handle and removes the name now, as an exiting producer
  // would; readers' views stay valid. The destructor does nothing more after this.
  void remove();

 private:
  GazeBlockGuard guard_;
  platform::ProducedBlock block_;
};
