// The tools' block writer on real shared memory, with the product's gaze link as the reader: what
// a reader holding the block sees after the producer lets go, and taking over a block left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "clock.h"
#include "gaze_block.h"
#include "gaze_block_writer.h"
#include "gaze_link.h"
#include "gaze_producer.h"
#include "test_waits.h"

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
  EXPECT_NE(refused.find("writer-test: a block of that name exists; if no other producer is "
                         "running, --replace takes it over"),
            std::string::npos)
      << refused;

  ASSERT_TRUE(openGazeBlock(block_, true, errors_, "writer-test")) << errors();
  writeGazeSample(block_.view, Vec3{0.0f, 2.0f, 0.0f}, 1, platform::monotonicNowNs());
  ASSERT_TRUE(connectGazeLink(reader_));
  ASSERT_TRUE(readGazeSample(reader_).has_value());
  EXPECT_FLOAT_EQ(readGazeSample(reader_)->y, 1.0f);
}

}  // namespace
