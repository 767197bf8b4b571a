// The producers' block writer on real shared memory, with the product's gaze link as the reader:
// what a reader holding the block sees after the producer lets go, and taking over a block left
// behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/gaze_block_layout.h"
#include "gaze/gaze_link.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "producer/gaze_block_writer.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/test_waits.h"

namespace {

class GazeBlockWriterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    disconnectGazeLink(reader_);
    closeGazeBlock(block_, errors_, "writer-test");
    std::fclose(errors_);
  }

  std::string errors() { return contentsOf(errors_); }

  GazeBlockGuard guard_;
  GazeOverlayApp reader_;
  platform::ProducedBlock block_;
  std::FILE* errors_ = std::tmpfile();
};

// A reader that still holds the block after the producer closed it sees no sample, not the last
// direction.
TEST_F(GazeBlockWriterTest, ReaderHoldingTheBlockSeesNoSampleAfterClose) {
  ASSERT_TRUE(openGazeBlock(block_, false, errors_, "writer-test")) << errors();
  writeGazeSample(block_.view, Vec3{0.0f, 0.0f, -3.0f}, 1, platform::monotonicNowNs());
  ASSERT_TRUE(connectGazeLink(reader_));
  ASSERT_TRUE(readGazeSample(reader_).has_value());
  EXPECT_FLOAT_EQ(readGazeSample(reader_)->z, -1.0f);
  // The tools' blocks carry the freshness mark, so that a killed tool's gaze goes stale.
  EXPECT_EQ(static_cast<const GazeBlock*>(block_.view)->mark.magic, GAZE_BLOCK_MARK_MAGIC);

  closeGazeBlock(block_, errors_, "writer-test");
  EXPECT_EQ(block_.view, nullptr);
  EXPECT_FALSE(readGazeSample(reader_).has_value());
  EXPECT_EQ(errors(), "");
  closeGazeBlock(block_, errors_, "writer-test");  // a second close does nothing
}

// Without replace an existing block is left to its producer, with a hint; with it the new
// producer's samples reach a reader, whichever way the OS hands over the block.
TEST_F(GazeBlockWriterTest, ExistingBlockIsTakenOverOnlyWhenAsked) {
  GazeProducer stale;
  ASSERT_TRUE(stale.ok());
  stale.write(Vec3{1.0f, 0.0f, 0.0f}, 1);

  EXPECT_FALSE(openGazeBlock(block_, false, errors_, "writer-test"));
  const std::string refused = errors();
  EXPECT_NE(refused.find("writer-test: cannot create the shared block: "), std::string::npos);
  EXPECT_NE(refused.find("writer-test: a block of that name exists, without the freshness mark "
                         "that would tell whether its producer still writes it; no producer of "
                         "these tools holds it: if no other producer is running, --replace takes "
                         "it over"),
            std::string::npos)
      << refused;

  ASSERT_TRUE(openGazeBlock(block_, true, errors_, "writer-test")) << errors();
  writeGazeSample(block_.view, Vec3{0.0f, 2.0f, 0.0f}, 1, platform::monotonicNowNs());
  ASSERT_TRUE(connectGazeLink(reader_));
  ASSERT_TRUE(readGazeSample(reader_).has_value());
  EXPECT_FLOAT_EQ(readGazeSample(reader_)->y, 1.0f);
}

// A marked sample lands where the published layout puts each field, so that a reader built against
// include/gaze_overlay/gaze_block.h alone reads the counter and time that go with the direction.
TEST_F(GazeBlockWriterTest, MarkedSampleFieldsLandAtTheirPublishedOffsets) {
  ASSERT_TRUE(openGazeBlock(block_, false, errors_, "writer-test")) << errors();
  startGazeMark(block_.view);
  // A fresh sample's time, so that a reader that judges the mark's age takes it.
  const std::int64_t nowNs = platform::monotonicNowNs();
  writeMarkedGazeSample(block_.view, Vec3{0.0f, 0.0f, -2.0f}, GAZE_BLOCK_VALID, 7, nowNs);
  const auto* bytes = static_cast<const unsigned char*>(block_.view);
  auto at = [&](std::size_t offset, auto value) {
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  };
  EXPECT_EQ(at(GAZE_BLOCK_MARK_OFFSET, std::uint32_t{}), GAZE_BLOCK_MARK_MAGIC);
  EXPECT_EQ(at(GAZE_BLOCK_MARK_OFFSET + 4, std::uint32_t{1}), 0u);
  EXPECT_EQ(at(GAZE_BLOCK_MARK_COUNTER_OFFSET, std::uint64_t{}), 7u);
  EXPECT_EQ(at(GAZE_BLOCK_MARK_TIME_OFFSET, std::int64_t{}), nowNs);
  EXPECT_EQ(at(GAZE_BLOCK_DIR_Z_OFFSET, 0.0f), -2.0f);
  EXPECT_EQ(at(GAZE_BLOCK_VALID_OFFSET, std::int32_t{}), GAZE_BLOCK_VALID);
  // The product's reader takes the direction as from any producer.
  ASSERT_TRUE(connectGazeLink(reader_));
  ASSERT_TRUE(readGazeSample(reader_).has_value());
  EXPECT_FLOAT_EQ(readGazeSample(reader_)->z, -1.0f);

  // A lost sample withdraws the direction and still counts.
  writeMarkedGazeSample(block_.view, Vec3{1.0f, 0.0f, 0.0f}, GAZE_BLOCK_WITHDRAWN, 8, nowNs + 1);
  EXPECT_FALSE(readGazeSample(reader_).has_value());
  EXPECT_EQ(at(GAZE_BLOCK_MARK_COUNTER_OFFSET, std::uint64_t{}), 8u);
}

// A block whose producer is alive stays its producer's, with --replace too: one of these tools
// holds the producers' lock (the refusal names it), or the block's counter moves.
TEST_F(GazeBlockWriterTest, ALiveProducersBlockIsNeverTakenOver) {
  {
    SCOPED_TRACE("a producer of these tools");
    platform::ProducedBlock live;
    ASSERT_TRUE(openGazeBlock(live, false, errors_, "gaze-osc-bridge")) << errors();
    writeGazeSample(live.view, Vec3{1.0f, 0.0f, 0.0f}, 1, platform::monotonicNowNs());
    EXPECT_FALSE(openGazeBlock(block_, true, errors_, "writer-test"));
    EXPECT_NE(errors().find("writer-test: the shared block is being written by gaze-osc-bridge "
                            "(process "),
              std::string::npos)
        << errors();
    ASSERT_TRUE(connectGazeLink(reader_));
    ASSERT_TRUE(readGazeSample(reader_).has_value());
    EXPECT_FLOAT_EQ(readGazeSample(reader_)->x, 1.0f);
    disconnectGazeLink(reader_);
    closeGazeBlock(live, errors_, "gaze-osc-bridge");
  }
  {
    SCOPED_TRACE("another program's marked block, its counter moving");
    GazeProducer other;
    ASSERT_TRUE(other.ok());
    other.write(Vec3{0.0f, 1.0f, 0.0f}, 1);
    other.writeMark(GAZE_BLOCK_MARK_MAGIC, 1, platform::monotonicNowNs());
    std::atomic<bool> writing{true};
    std::thread writer([&] {
      for (std::uint64_t counter = 2; writing.load(); ++counter) {
        other.writeMark(GAZE_BLOCK_MARK_MAGIC, counter, platform::monotonicNowNs());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const bool taken = openGazeBlock(block_, true, errors_, "writer-test");
    writing.store(false);
    writer.join();
    EXPECT_FALSE(taken);
    EXPECT_NE(errors().find("writer-test: another producer writes the shared block (its sample "
                            "counter moves)"),
              std::string::npos)
        << errors();
    ASSERT_TRUE(connectGazeLink(reader_));
    EXPECT_TRUE(readGazeSample(reader_).has_value());
    disconnectGazeLink(reader_);
  }
  {
    SCOPED_TRACE("another program's block with the heartbeat, its gaze still");
    GazeProducer other;
    ASSERT_TRUE(other.ok());
    other.write(Vec3{0.0f, 1.0f, 0.0f}, 1);
    other.writeMark(GAZE_BLOCK_MARK_MAGIC, 7, platform::monotonicNowNs() - 10'000'000'000);
    const std::uint32_t flags = GAZE_BLOCK_MARK_HEARTBEAT;
    other.writeBytes(GAZE_BLOCK_MARK_FLAGS_OFFSET, &flags, sizeof flags);
    std::atomic<bool> beating{true};
    std::thread beater([&] {
      while (beating.load()) {
        const std::int64_t nowNs = platform::monotonicNowNs();
        other.writeBytes(GAZE_BLOCK_HEARTBEAT_OFFSET, &nowNs, sizeof nowNs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const bool taken = openGazeBlock(block_, true, errors_, "writer-test");
    beating.store(false);
    beater.join();
    EXPECT_FALSE(taken);
    ASSERT_TRUE(connectGazeLink(reader_));
    const std::int64_t nowNs = platform::monotonicNowNs();
    other.writeBytes(GAZE_BLOCK_HEARTBEAT_OFFSET, &nowNs, sizeof nowNs);
    EXPECT_TRUE(readGazeSample(reader_).has_value());
  }
}

// A marked block whose counter has stood still well past the readers' half second is taken over
// without --replace: at once when its last sample is that old, after watching it when it is new.
TEST_F(GazeBlockWriterTest, AGoneProducersMarkedBlockIsTakenOverUnasked) {
  struct Case {
    const char* name;
    std::int64_t sampleAgeNs;
    std::chrono::milliseconds atLeast;  // the watch before the takeover
  };
  const Case cases[] = {
      {"its last sample long ago", 10'000'000'000, std::chrono::milliseconds(450)},
      {"its last sample just now", 0, std::chrono::milliseconds(1400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GazeProducer gone;
    ASSERT_TRUE(gone.ok());
    gone.write(Vec3{1.0f, 0.0f, 0.0f}, 1);
    gone.writeMark(GAZE_BLOCK_MARK_MAGIC, 41, platform::monotonicNowNs() - c.sampleAgeNs);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(openGazeBlock(block_, false, errors_, "writer-test")) << errors();
    EXPECT_GE(std::chrono::steady_clock::now() - started, c.atLeast);
    writeGazeSample(block_.view, Vec3{0.0f, 3.0f, 0.0f}, 1, platform::monotonicNowNs());
    ASSERT_TRUE(connectGazeLink(reader_));
    ASSERT_TRUE(readGazeSample(reader_).has_value());
    EXPECT_FLOAT_EQ(readGazeSample(reader_)->y, 1.0f);
    disconnectGazeLink(reader_);
    closeGazeBlock(block_, errors_, "writer-test");
    gone.remove();
  }
  EXPECT_EQ(errors(), "");
}

}  // namespace
