// gaze-validate's reads of a real gaze block: what counts as a sample, the freshness mark, a
// sample read again, and a block that is missing or goes away.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "producer/gaze_block_writer.h"
#include "tests/support/gaze_producer.h"
#include "tools/validate/gaze_reads.h"

namespace {

TEST(ValidateReads, ReadsSamplesAsTheProducerWroteThem) {
  GazeReader reader;
  {
    GazeBlockGuard noBlock;
    EXPECT_FALSE(openGazeReader(reader));
    EXPECT_FALSE(readGaze(reader, 1).valid);
  }
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  ASSERT_TRUE(openGazeReader(reader));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Vec3 dir;
    std::int32_t valid;
    bool expectValid;
  };
  for (const Case& c :
       {Case{"plain", {0.1f, -0.2f, -1.0f}, 1, true},
        Case{"withdrawn", {0.1f, -0.2f, -1.0f}, 0, false},
        Case{"another valid word", {0.1f, -0.2f, -1.0f}, 2, false},
        Case{"NaN", {nan, 0.0f, -1.0f}, 1, false}, Case{"zero", {0.0f, 0.0f, 0.0f}, 1, false}}) {
    SCOPED_TRACE(c.name);
    producer.write(c.dir, c.valid);
    const GazeRead r = readGaze(reader, 5);
    EXPECT_EQ(r.readNs, 5);
    EXPECT_EQ(r.valid, c.expectValid);
    EXPECT_FALSE(r.marked);
    if (c.expectValid) {
      EXPECT_FLOAT_EQ(static_cast<float>(r.dir.y), -0.2f);
    }
  }

  // With the mark: counter and time as written; the same counter again is the same sample,
  // whatever the direction now reads.
  GazeBlock marked{};
  startGazeMark(&marked);
  writeMarkedGazeSample(&marked, Vec3{0.0f, 0.0f, -1.0f}, 1, 41, 123'456);
  producer.writeBytes(0, &marked, sizeof marked);
  const GazeRead first = readGaze(reader, 10);
  EXPECT_TRUE(first.valid && first.marked);
  EXPECT_EQ(first.counter, 41u);
  EXPECT_EQ(first.sampleNs, 123'456);
  const float moved = 0.9f;  // a direction changed without a new counter is not a new sample
  producer.writeBytes(GAZE_BLOCK_DIR_X_OFFSET, &moved, sizeof moved);
  const GazeRead again = readGaze(reader, 12);
  EXPECT_EQ(again.counter, 41u);
  EXPECT_EQ(again.readNs, 12);
  EXPECT_EQ(again.dir.x, first.dir.x);
  writeMarkedGazeSample(&marked, Vec3{0.5f, 0.0f, -1.0f}, 1, 42, 130'000);
  producer.writeBytes(0, &marked, sizeof marked);
  const GazeRead next = readGaze(reader, 14);
  EXPECT_EQ(next.counter, 42u);
  EXPECT_FLOAT_EQ(static_cast<float>(next.dir.x), 0.5f);

  closeGazeReader(reader);
  EXPECT_FALSE(readGaze(reader, 30).valid);
}

// The mark is judged as the program judges it: a marked producer whose times are 10 s behind the
// reader's clock, or whose counter stopped, gives no usable sample, and the reader says why.
TEST(ValidateReads, MarkedSamplesTheProgramRefusesAreNotUsableAndSayWhy) {
  constexpr std::int64_t kNowNs = 100'000'000'000;
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  GazeReader reader;
  ASSERT_TRUE(openGazeReader(reader));
  GazeBlock marked{};
  startGazeMark(&marked);
  writeMarkedGazeSample(&marked, Vec3{0.0f, 0.0f, -1.0f}, 1, 7, kNowNs - 10'000'000'000);
  producer.writeBytes(0, &marked, sizeof marked);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(readGaze(reader, kNowNs + i).valid);
  }
  writeMarkedGazeSample(&marked, Vec3{0.0f, 0.0f, -1.0f}, 1, 8, kNowNs);
  producer.writeBytes(0, &marked, sizeof marked);
  EXPECT_TRUE(readGaze(reader, kNowNs).valid);
  // The counter then stands still for longer than the program accepts.
  EXPECT_FALSE(readGaze(reader, kNowNs + kGazeMaxAgeNs + 1).valid);
  EXPECT_EQ(unusableReadsText(reader),
            "3 reads: the freshness mark's time was too far from the clock (stale, or not the "
            "shared clock); 1 read: the freshness mark's counter stopped moving");
  closeGazeReader(reader);
}

TEST(ValidateReads, FollowsAProducerThatRestarts) {
#if defined(_WIN32)
  GTEST_SKIP() << "a mapping lives while a reader holds it: a restarted producer writes into it";
#endif
  // On POSIX a restarted producer makes a new block under the name; the next check follows it.
  GazeReader reader;
  GazeProducer first;
  first.write(Vec3{0.0f, 0.0f, -1.0f}, 1);
  ASSERT_TRUE(openGazeReader(reader));
  first.remove();
  GazeProducer restarted;
  restarted.write(Vec3{0.0f, 0.3f, -1.0f}, 1);
  keepGazeReaderCurrent(reader, kGazeRetryIntervalNs);  // the first check is due at once
  const GazeRead followed = readGaze(reader, 20);
  EXPECT_TRUE(followed.valid);
  EXPECT_FLOAT_EQ(static_cast<float>(followed.dir.y), 0.3f);
  closeGazeReader(reader);
}

}  // namespace
