// The platform layer through its own interface: named shared memory, both sides, and the clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/gaze_block_layout.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "platform/shared_memory_producer.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/view_past_block.h"

namespace {

using ::testing::IsEmpty;
using ::testing::Not;

// --- Read-only side -----------------------------------------------------------------------------

TEST(SharedMemoryRead, OpeningAMissingBlockGivesNoHandle) {
  // The name has to be free for this case, so the guard is declared before the open and lives
  // until the test ends.
  GazeBlockGuard noBlock;
  EXPECT_EQ(platform::openMappingReadOnly(kGazeBlockName), platform::kNoMapping);
}

// Each row makes a block of its own size and asks for a view of kGazeBlockBytes. The rows 63 and
// 64 sit on either side of the limit: one byte short is refused, an exact fit maps, and 4096 shows
// that a larger block is no obstacle.
TEST(SharedMemoryRead, AViewIsRefusedWhenTheBlockIsSmallerThanAsked) {
  struct Case {
    std::size_t blockBytes;
    bool maps;
  };
  const Case cases[] = {{1, false}, {32, false}, {63, false}, {64, true}, {4096, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blockBytes);
    // Only rows that expect a refusal are skipped; the rows that must map run on every system.
    if (!c.maps && !systemRefusesViewsPastTheBlock()) {
      continue;  // Wine maps the view anyway: see view_past_block.h
    }
    GazeProducer producer(c.blockBytes);
    ASSERT_TRUE(producer.ok());
    // Opening succeeds even for the 1-byte block, because the size is first compared when the view
    // is mapped. The refusal therefore has to come from mapViewReadOnly.
    const platform::MappingHandle handle = platform::openMappingReadOnly(kGazeBlockName);
    ASSERT_NE(handle, platform::kNoMapping);
    const void* view = platform::mapViewReadOnly(handle, kGazeBlockBytes);
    EXPECT_EQ(view != nullptr, c.maps);
    if (view != nullptr) {
      platform::unmapView(view, kGazeBlockBytes);
    }
    platform::closeMapping(handle);
  }
}

TEST(SharedMemoryRead, TheViewShowsTheProducersBytesAsTheyChange) {
  GazeProducer producer;
  const platform::MappingHandle handle = platform::openMappingReadOnly(kGazeBlockName);
  ASSERT_NE(handle, platform::kNoMapping);
  // The bytes change through another view of the same memory, so volatile makes the compiler read
  // them again for each check instead of reusing the earlier value.
  const auto* view =
      static_cast<const volatile unsigned char*>(platform::mapViewReadOnly(handle, 64));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 0) << "a new block starts zero-filled";
  const unsigned char first[] = {0xde, 0xad};
  producer.writeBytes(0, first, sizeof first);
  EXPECT_EQ(view[0], 0xde);
  // Offset 63 is the last byte of the 64-byte view, so the two writes cover both ends of it.
  const unsigned char last = 0x5a;
  producer.writeBytes(63, &last, 1);
  EXPECT_EQ(view[63], 0x5a);
  platform::unmapView(const_cast<const unsigned char*>(view), 64);
  platform::closeMapping(handle);
}

TEST(SharedMemoryQuery, TellsAMissingBlockATooSmallOneAndAUsableOneApart) {
  {
    // The inner scope ends this guard before the loop starts to create blocks under the same name.
    GazeBlockGuard noBlock;
    EXPECT_EQ(platform::queryBlock(kGazeBlockName, kGazeBlockBytes),
              platform::BlockStatus::kAbsent);
  }
  struct Case {
    std::size_t blockBytes;
    platform::BlockStatus status;
  };
  const Case cases[] = {{32, platform::BlockStatus::kTooSmall},
                        {63, platform::BlockStatus::kTooSmall},
                        {64, platform::BlockStatus::kUsable},
                        {4096, platform::BlockStatus::kUsable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blockBytes);
    if (c.status == platform::BlockStatus::kTooSmall && !systemRefusesViewsPastTheBlock()) {
      continue;  // Wine maps the view anyway: see view_past_block.h
    }
    GazeProducer producer(c.blockBytes);
    ASSERT_TRUE(producer.ok());
    EXPECT_EQ(platform::queryBlock(kGazeBlockName, kGazeBlockBytes), c.status);
  }
}

// --- Producer side ------------------------------------------------------------------------------

TEST(SharedMemoryProduce, ABlockOfAnExistingNameIsNotCreatedAgain) {
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  platform::ProducedBlock second;
  std::string errorText;
  // The size differs from the producer's on purpose: the name alone decides, and the failed call
  // must leave the record empty, with no view or handle that a later release could act on.
  EXPECT_FALSE(platform::createSharedBlock(kGazeBlockName, 128, second, errorText));
  EXPECT_THAT(errorText, Not(IsEmpty()));
  EXPECT_EQ(second.view, nullptr);
  EXPECT_EQ(second.handle, platform::kNoMapping);
}

TEST(SharedMemoryProduce, ReleaseResetsTheRecordAndASecondReleaseDoesNothing) {
  GazeBlockGuard guard;
  platform::ProducedBlock block;
  std::string errorText;
  ASSERT_TRUE(platform::createSharedBlock(kGazeBlockName, 64, block, errorText)) << errorText;
  EXPECT_EQ(block.bytes, 64u);
  platform::releaseSharedBlock(block);
  EXPECT_EQ(block.view, nullptr);
  EXPECT_EQ(block.handle, platform::kNoMapping);
  EXPECT_EQ(block.bytes, 0u);
  // This works on the record just reset. Clearing view, handle and size in the first call is what
  // leaves the second nothing to free.
  platform::releaseSharedBlock(block);
  EXPECT_TRUE(platform::removeSharedBlockName(kGazeBlockName, errorText)) << errorText;
}

TEST(SharedMemoryProduce, AnEmptyBlockIsRefused) {
  GazeBlockGuard guard;
  platform::ProducedBlock block;
  std::string errorText;
  EXPECT_FALSE(platform::createSharedBlock(kGazeBlockName, 0, block, errorText));
  EXPECT_THAT(errorText, Not(IsEmpty()));
  // The refusal must not leave a half-made object under the name, which a reader could then open.
  EXPECT_EQ(platform::openMappingReadOnly(kGazeBlockName), platform::kNoMapping);
}

// --- Clock --------------------------------------------------------------------------------------

TEST(Clock, NeverGoesBack) {
  std::int64_t previousNs = platform::monotonicNowNs();
  for (int i = 0; i < 10000; ++i) {
    const std::int64_t nowNs = platform::monotonicNowNs();
    // Equal readings are allowed, since two calls in a row may fall within one step of the clock.
    ASSERT_GE(nowNs, previousNs);
    previousNs = nowNs;
  }
}

// Wall time, so only lower bounds, plus a check that the clock counts nanoseconds: its interval
// lies inside the one the standard steady clock measured around it.
TEST(Clock, SleepLastsAtLeastTheTimeAskedInNanoseconds) {
  constexpr std::uint32_t kSleepMs = 30;
  const auto outerStart = std::chrono::steady_clock::now();
  const std::int64_t startNs = platform::monotonicNowNs();
  platform::sleepMs(kSleepMs);
  const std::int64_t endNs = platform::monotonicNowNs();
  const auto outerEnd = std::chrono::steady_clock::now();
  const std::int64_t outerNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(outerEnd - outerStart).count();
  // One millisecond of slack is given: for 30 ms the difference must reach 29,000,000 ns. A clock
  // that counted microseconds would show about 30,000 and fail here.
  EXPECT_GE(endNs - startNs, std::int64_t{kSleepMs} * platform::kNsPerMs - platform::kNsPerMs);
  EXPECT_GE(outerNs, std::int64_t{kSleepMs} * platform::kNsPerMs - platform::kNsPerMs);
  // The upper bound catches units that are too small: a clock running ten times too fast would
  // show about 300,000,000 for a sleep the outer clock saw as about 30,000,000.
  EXPECT_LE(endNs - startNs, outerNs + platform::kNsPerMs);
}

}  // namespace
