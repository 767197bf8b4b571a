// The gaze link on real shared memory: the test plays the eye-tracking process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/gaze_block_layout.h"
#include "gaze/gaze_link.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/gaze_link_checks.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/view_past_block.h"
#include "tests/support/virtual_clock.h"

namespace {

using gaze_link_checks::isDown;
using gaze_link_checks::isUp;
using gaze_link_checks::kOpenedLine;
using gaze_link_checks::kRetryLine;
using gaze_link_checks::stdoutOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Releases whatever a test left open, so one test's link never leaks into the next.
struct LinkedApp {
  GazeOverlayApp app;
  ~LinkedApp() { disconnectGazeLink(app); }
};

// --- Connecting and releasing -------------------------------------------------------------------

TEST(GazeLinkConnect, FailsSilentlyWhenTheBlockIsAbsent) {
  GazeBlockGuard noBlock;
  LinkedApp l;
  bool connected = true;
  EXPECT_THAT(stdoutOf([&] { connected = connectGazeLink(l.app); }), IsEmpty());
  EXPECT_FALSE(connected);
  EXPECT_TRUE(isDown(l.app));
}

TEST(GazeLinkConnect, OpensAnExistingBlockAndSaysSoOnce) {
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  LinkedApp l;
  bool connected = false;
  EXPECT_EQ(stdoutOf([&] { connected = connectGazeLink(l.app); }), kOpenedLine);
  EXPECT_TRUE(connected);
  EXPECT_TRUE(isUp(l.app));
}

TEST(GazeLinkConnect, FailsSilentlyAtTheMappingStepWhenTheBlockIsTooSmall) {
  if (!systemRefusesViewsPastTheBlock()) {
    GTEST_SKIP() << kViewPastBlockSkip;
  }
  GazeProducer producer(32);
  ASSERT_TRUE(producer.ok());
  LinkedApp l;
  bool connected = true;
  EXPECT_THAT(stdoutOf([&] { connected = connectGazeLink(l.app); }), IsEmpty());
  EXPECT_FALSE(connected);
  EXPECT_TRUE(isDown(l.app));
}

TEST(GazeLinkConnect, ReleasesTheLinkItHoldsBeforeTryingAgain) {
  GazeProducer producer;
  LinkedApp l;
  ASSERT_TRUE(connectGazeLink(l.app));
  producer.remove();
  // The first view still works; a new attempt drops it, finds no block, and leaves the link down.
  EXPECT_FALSE(connectGazeLink(l.app));
  EXPECT_TRUE(isDown(l.app));
}

TEST(GazeLinkRelease, ResetsBothFieldsAndASecondReleaseDoesNothing) {
  GazeProducer producer;
  LinkedApp l;
  ASSERT_TRUE(connectGazeLink(l.app));
  disconnectGazeLink(l.app);
  EXPECT_TRUE(isDown(l.app));
  disconnectGazeLink(l.app);
  EXPECT_TRUE(isDown(l.app));
  EXPECT_EQ(readGazeSample(l.app), std::nullopt);
}

// --- Reading samples ----------------------------------------------------------------------------

class GazeSampleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(connectGazeLink(l.app)); }
  GazeProducer producer;
  LinkedApp l;
};

TEST(GazeSample, NoSampleWhileTheLinkIsDown) {
  GazeOverlayApp app;
  EXPECT_EQ(readGazeSample(app), std::nullopt);
}

TEST_F(GazeSampleTest, OnlyAValidWordOfExactlyOneGivesASample) {
  struct Case {
    const char* what;
    std::uint8_t word[4];  // bytes 48..51 as stored, little-endian
    bool sample;
  };
  const Case cases[] = {
      {"1", {1, 0, 0, 0}, true},
      {"0", {0, 0, 0, 0}, false},
      {"2", {2, 0, 0, 0}, false},
      {"-1", {0xff, 0xff, 0xff, 0xff}, false},
      {"byte 48 is 1, byte 49 is not 0", {1, 1, 0, 0}, false},
      {"byte 48 is 1, byte 51 is not 0", {1, 0, 0, 0x80}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    producer.write(Vec3{0.0f, 0.0f, -1.0f}, 0);
    producer.writeBytes(offsetof(GazeBlock, valid), c.word, sizeof c.word);
    const std::string out =
        stdoutOf([&] { EXPECT_EQ(readGazeSample(l.app).has_value(), c.sample); });
    EXPECT_THAT(out, IsEmpty());
  }
}

TEST_F(GazeSampleTest, DirectionsLongerThanTheThresholdAreNormalised) {
  struct Case {
    Vec3 written;
    Vec3 expected;
  };
  const Case cases[] = {
      {{0.0f, 0.0f, -2.0f}, {0.0f, 0.0f, -1.0f}},
      {{3.0f, 0.0f, -4.0f}, {0.6f, 0.0f, -0.8f}},
      {{0.0f, -0.5f, 0.0f}, {0.0f, -1.0f, 0.0f}},
      {{2e-6f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
      // Squares that overflow a float: still the same direction, not zero.
      {{3e38f, 0.0f, -3e38f}, {0.70710677f, 0.0f, -0.70710677f}},
      {{-3.4e38f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.written));
    producer.write(c.written, 1);
    const std::optional<Vec3> sample = readGazeSample(l.app);
    ASSERT_TRUE(sample.has_value());
    EXPECT_FLOAT_EQ(sample->x, c.expected.x);
    EXPECT_FLOAT_EQ(sample->y, c.expected.y);
    EXPECT_FLOAT_EQ(sample->z, c.expected.z);
  }
}

TEST_F(GazeSampleTest, DirectionsAtOrBelowTheThresholdAreKeptAsRead) {
  const Vec3 cases[] = {
      {0.0f, 0.0f, 0.0f},     {1e-6f, 0.0f, 0.0f},  {0.0f, -1e-6f, 0.0f},
      {5e-7f, 5e-7f, -5e-7f}, {1e-30f, 0.0f, 0.0f},
  };
  for (const Vec3& written : cases) {
    SCOPED_TRACE(testing::PrintToString(written));
    producer.write(written, 1);
    const std::optional<Vec3> sample = readGazeSample(l.app);
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(*sample, written);
  }
}

TEST_F(GazeSampleTest, ADirectionWithANonFiniteComponentIsNoSample) {
  const Vec3 cases[] = {
      {kNaN, 0.0f, -1.0f}, {0.0f, kNaN, -1.0f}, {0.0f, 0.0f, kNaN}, {kInf, 0.0f, -1.0f},
      {0.0f, -kInf, 0.0f}, {0.0f, 0.0f, -kInf}, {kInf, kInf, kInf},
  };
  for (const Vec3& written : cases) {
    SCOPED_TRACE(testing::PrintToString(written));
    producer.write(written, 1);
    EXPECT_EQ(readGazeSample(l.app), std::nullopt);
  }
}

TEST_F(GazeSampleTest, EachReadSeesTheProducersLatestWrite) {
  producer.write(Vec3{0.0f, 0.0f, -1.0f}, 1);
  EXPECT_EQ(readGazeSample(l.app), (Vec3{0.0f, 0.0f, -1.0f}));
  producer.write(Vec3{1.0f, 0.0f, 0.0f}, 1);
  EXPECT_EQ(readGazeSample(l.app), (Vec3{1.0f, 0.0f, 0.0f}));
  producer.write(Vec3{1.0f, 0.0f, 0.0f}, 0);
  EXPECT_EQ(readGazeSample(l.app), std::nullopt);
}

TEST_F(GazeSampleTest, TheViewOutlivesAProducerThatGoesAway) {
  producer.write(Vec3{0.0f, 2.0f, 0.0f}, 1);
  producer.remove();
  EXPECT_EQ(readGazeSample(l.app), (Vec3{0.0f, 1.0f, 0.0f}));
}

TEST_F(GazeSampleTest, AReadAndARetryWhileUpAllocateNothing) {
  producer.write(Vec3{3.0f, 0.0f, -4.0f}, 1);
  std::int64_t lastConnectAttempt = 0;
  virtual_clock::reset(100 * kGazeRetryIntervalNs);
  const std::uint64_t before = allocation_counter::count();
  retryGazeLink(l.app, lastConnectAttempt);
  const std::optional<Vec3> sample = readGazeSample(l.app);
  const std::uint64_t after = allocation_counter::count();
  EXPECT_TRUE(sample.has_value());
  EXPECT_EQ(after, before);
}

// --- The freshness mark --------------------------------------------------------------------------

// A marked sample is taken only while its time is within the limit of the pass's clock, either
// way; anything in bytes 0..23 without the exact magic word is the producer's own and changes
// nothing. Extreme times must not overflow the comparison into a pass.
TEST_F(GazeSampleTest, AMarkedSampleIsTakenOnlyWhileItsTimeIsNearThePassClock) {
  constexpr std::int64_t kNowNs = 1'000'000'000'000;
  constexpr std::int64_t kLimitNs = 500'000'000;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* what;
    std::uint32_t magic;
    std::int64_t sampleTimeNs;
    std::int64_t nowNs;
    bool sample;
  };
  const Case cases[] = {
      {"just written", GAZE_BLOCK_MARK_MAGIC, kNowNs - 1'000'000, kNowNs, true},
      {"exactly the limit old", GAZE_BLOCK_MARK_MAGIC, kNowNs - kLimitNs, kNowNs, true},
      {"a nanosecond past the limit", GAZE_BLOCK_MARK_MAGIC, kNowNs - kLimitNs - 1, kNowNs, false},
      {"written after the pass read the clock", GAZE_BLOCK_MARK_MAGIC, kNowNs + 2'000'000, kNowNs,
       true},
      {"ahead by more than the limit", GAZE_BLOCK_MARK_MAGIC, kNowNs + kLimitNs + 1, kNowNs, false},
      {"the oldest time at the latest clock", GAZE_BLOCK_MARK_MAGIC, kMin, kMax, false},
      {"the latest time at the oldest clock", GAZE_BLOCK_MARK_MAGIC, kMax, kMin, false},
      {"no magic: an ancient time is the producer's own", 0, 0, kNowNs, true},
      {"a magic one off: not the mark", GAZE_BLOCK_MARK_MAGIC + 1, kMin, kNowNs, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool connected = false;
    stdoutOf([&] { connected = connectGazeLink(l.app); });
    ASSERT_TRUE(connected);
    producer.writeMark(c.magic, 7, c.sampleTimeNs);
    producer.write(Vec3{0.0f, 0.0f, -2.0f}, 1);
    EXPECT_EQ(readGazeSample(l.app, c.nowNs).has_value(), c.sample);
  }
}

// A producer that keeps a fresh time but stops counting (hung in a loop that rewrites the clock)
// loses its sample once the counter has stood still for the limit; counting again brings it back.
// A block held anew is judged afresh: the counter of the block held before says nothing.
TEST_F(GazeSampleTest, AMarkedSampleWhoseCounterStandsStillForTheLimitIsNotTaken) {
  constexpr std::int64_t kStartNs = 50'000'000'000;
  struct Step {
    std::int64_t atMs;
    std::uint64_t counter;
    bool reconnect;
    bool sample;
  };
  const Step steps[] = {
      {0, 1, false, true},    {300, 1, false, true}, {500, 1, false, true},
      {501, 1, false, false}, {800, 2, false, true}, {1'400, 2, false, false},
      {1'401, 2, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.atMs);
    const std::int64_t nowNs = kStartNs + step.atMs * 1'000'000;
    bool connected = true;
    if (step.reconnect) stdoutOf([&] { connected = connectGazeLink(l.app); });
    ASSERT_TRUE(connected);
    producer.writeMark(GAZE_BLOCK_MARK_MAGIC, step.counter, nowNs);
    producer.write(Vec3{1.0f, 0.0f, 0.0f}, 1);
    EXPECT_EQ(readGazeSample(l.app, nowNs).has_value(), step.sample);
  }
}

// --- Retrying while the block is absent ---------------------------------------------------------

TEST(GazeLinkRetry, WaitsAtLeastFiveSecondsSinceTheLastAttempt) {
  struct Case {
    std::int64_t elapsedNs;
    bool attempts;
  };
  const Case cases[] = {
      {0, false},
      {kGazeRetryIntervalNs - 1, false},
      {kGazeRetryIntervalNs, true},
      {kGazeRetryIntervalNs + 1, true},
      {20 * kGazeRetryIntervalNs, true},
  };
  GazeProducer producer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsedNs);
    LinkedApp l;
    const std::int64_t startNs = 7 * kGazeRetryIntervalNs;
    std::int64_t lastConnectAttempt = startNs;
    virtual_clock::reset(startNs + c.elapsedNs);
    const std::string out = stdoutOf([&] { retryGazeLink(l.app, lastConnectAttempt); });
    if (c.attempts) {
      EXPECT_EQ(out, std::string(kRetryLine) + kOpenedLine);
      EXPECT_EQ(lastConnectAttempt, startNs + c.elapsedNs);
      EXPECT_TRUE(isUp(l.app));
    } else {
      EXPECT_THAT(out, IsEmpty());
      EXPECT_EQ(lastConnectAttempt, startNs);
      EXPECT_TRUE(isDown(l.app));
    }
  }
}

TEST(GazeLinkRetry, RestampsTheAttemptEvenWhenItFails) {
  struct Case {
    const char* what;
    std::size_t blockBytes;  // 0: no block at all
  };
  const Case cases[] = {{"no block", 0}, {"block of 32 bytes", 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.blockBytes != 0 && !systemRefusesViewsPastTheBlock()) {
      continue;  // Wine maps the view anyway: see view_past_block.h
    }
    GazeBlockGuard guard;
    std::optional<GazeProducer> producer;
    if (c.blockBytes != 0) {
      producer.emplace(c.blockBytes);
    }
    LinkedApp l;
    std::int64_t lastConnectAttempt = 0;
    virtual_clock::reset(kGazeRetryIntervalNs);
    EXPECT_EQ(stdoutOf([&] { retryGazeLink(l.app, lastConnectAttempt); }), kRetryLine);
    EXPECT_EQ(lastConnectAttempt, kGazeRetryIntervalNs);
    EXPECT_TRUE(isDown(l.app));

    // The next attempt falls due 5 s after the failed one, not after the first stamp.
    virtual_clock::advance(kGazeRetryIntervalNs - 1);
    EXPECT_THAT(stdoutOf([&] { retryGazeLink(l.app, lastConnectAttempt); }), IsEmpty());
    virtual_clock::advance(1);
    EXPECT_EQ(stdoutOf([&] { retryGazeLink(l.app, lastConnectAttempt); }), kRetryLine);
    EXPECT_EQ(lastConnectAttempt, 2 * kGazeRetryIntervalNs);
  }
}

// While up, the retry's schedule only checks that the block held is still the producer's; an
// unchanged block is kept, silently.
TEST(GazeLinkRetry, KeepsAnUnchangedBlockWhileTheLinkIsUp) {
  GazeProducer producer;
  LinkedApp l;
  ASSERT_TRUE(connectGazeLink(l.app));
  const GazeBlock* view = l.app.gazeBlock.view;
  std::int64_t lastConnectAttempt = 0;
  virtual_clock::reset(100 * kGazeRetryIntervalNs);
  EXPECT_THAT(stdoutOf([&] { retryGazeLink(l.app, lastConnectAttempt); }), IsEmpty());
  EXPECT_EQ(lastConnectAttempt, 100 * kGazeRetryIntervalNs) << "the check is due again in 5 s";
  EXPECT_EQ(l.app.gazeBlock.view, view);
}

// A producer that starts 12 s after the first stamp, with a pass every 16 ms: attempts at 5 s and
// 10 s fail, the one at 15 s opens the block, and that same pass reads the first sample.
TEST(GazeLinkRetry, PicksUpALateProducerAndReadsItInTheSamePass) {
  GazeBlockGuard guard;
  std::optional<GazeProducer> producer;
  LinkedApp l;
  std::int64_t lastConnectAttempt = 0;
  virtual_clock::reset(0);
  constexpr std::int64_t kPassNs = 16'000'000;
  constexpr std::int64_t kProducerStartNs = 12'000'000'000;

  std::vector<std::string> lines;
  std::int64_t firstSampleNs = -1;
  std::int64_t openedNs = -1;
  while (virtual_clock::nowNs() < 16'000'000'000 && firstSampleNs < 0) {
    virtual_clock::advance(kPassNs);
    if (!producer && virtual_clock::nowNs() >= kProducerStartNs) {
      producer.emplace();
      producer->write(Vec3{0.0f, 0.0f, -4.0f}, 1);
    }
    const std::string out = stdoutOf([&] { retryGazeLink(l.app, lastConnectAttempt); });
    if (!out.empty()) {
      lines.push_back(out);
    }
    if (openedNs < 0 && isUp(l.app)) {
      openedNs = virtual_clock::nowNs();
    }
    if (readGazeSample(l.app).has_value()) {
      firstSampleNs = virtual_clock::nowNs();
    }
  }
  EXPECT_THAT(lines, ElementsAre(kRetryLine, kRetryLine, std::string(kRetryLine) + kOpenedLine));
  EXPECT_GE(openedNs, 3 * kGazeRetryIntervalNs);
  // Each attempt waits for the first pass at least 5 s after the last one, so the lag grows by
  // under a pass per attempt.
  EXPECT_LT(openedNs, 3 * kGazeRetryIntervalNs + 3 * kPassNs);
  EXPECT_EQ(firstSampleNs, openedNs);
}

}  // namespace
