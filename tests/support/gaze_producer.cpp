// The test-side producer of the gaze block.
#include "tests/support/gaze_producer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/gaze_block_lock.h"

// Creates the shared gaze block, copies samples into it and takes its name away again. A
// producer's guard is declared before its block, so the machine-wide lock is held before the block
// is created and until after it is removed. Failures are recorded with ADD_FAILURE, which lets the
// test run on, so a test that needs the block checks ok().
GazeBlockGuard::GazeBlockGuard() {
  gaze_block_lock::acquire();
  std::string errorText;
  if (!platform::removeSharedBlockName(kGazeBlockName, errorText)) {
    ADD_FAILURE() << "cannot remove a stale gaze block: " << errorText;
  }
}

GazeBlockGuard::~GazeBlockGuard() { gaze_block_lock::release(); }

GazeProducer::GazeProducer(std::size_t bytes) {
  std::string errorText;
  if (!platform::createSharedBlock(kGazeBlockName, bytes, block_, errorText)) {
    ADD_FAILURE() << "cannot create the gaze block: " << errorText;
  }
}

GazeProducer::~GazeProducer() { remove(); }

void GazeProducer::write(Vec3 dir, std::int32_t valid) {
  writeBytes(offsetof(GazeBlock, gazeDir), &dir, sizeof dir);
  writeBytes(offsetof(GazeBlock, valid), &valid, sizeof valid);
}

void GazeProducer::writeMark(std::uint32_t magic, std::uint64_t counter,
                             std::int64_t sampleTimeNs) {
  const GazeBlockMark mark{magic, 0, counter, sampleTimeNs};
  writeBytes(offsetof(GazeBlock, mark), &mark, sizeof mark);
}

void GazeProducer::writeBytes(std::size_t offset, const void* data, std::size_t count) {
  // Comparing with the room left avoids an overflow in offset + count. In a 64-byte block, 8 bytes
  // at offset 60 are refused, since only 4 remain.
  if (block_.view == nullptr || offset > block_.bytes || count > block_.bytes - offset) {
    ADD_FAILURE() << "write of " << count << " bytes at " << offset << " outside the "
                  << block_.bytes << "-byte gaze block";
    return;
  }
  std::memcpy(static_cast<std::uint8_t*>(block_.view) + offset, data, count);
}

void GazeProducer::remove() {
  // Noted before the release, so that only a producer that held a mapping removes the name.
  const bool created = block_.handle != platform::kNoMapping;
  platform::releaseSharedBlock(block_);
  std::string errorText;
  if (created && !platform::removeSharedBlockName(kGazeBlockName, errorText)) {
    ADD_FAILURE() << "cannot remove the gaze block: " << errorText;
  }
}
