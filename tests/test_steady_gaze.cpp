// A send-on-change hub's fixation, end to end on one timeline: the bridge's packet handler and
// timeout writing a plain block, the program's gaze link and gaze-validate's reader reading it.
// The gaze holds as long as the hub sends anything, and goes within the stated time after the
// hub stops, or within half a second after the bridge itself stops.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/gaze_block_layout.h"
#include "gaze/gaze_link.h"
#include "platform/units.h"
#include "producer/gaze_block_writer.h"
#include "tests/support/osc_packets.h"
#include "tools/osc-bridge/osc_packet.h"
#include "tools/validate/gaze_reads.h"
#include "tools/validate/quality_figures.h"

namespace {

constexpr std::int64_t kMs = platform::kNsPerMs;
constexpr std::int64_t kTimeoutNs = 5'000 * kMs;  // the bridge's default
constexpr std::int64_t kHubPeriodNs = 10 * kMs;   // one bundle of face values every 10 ms
constexpr std::int64_t kPassNs = 11 * kMs;        // the program's pass, a rate of its own

// When the hub dies, when the bridge dies (never when absent), and the timeline's end.
struct Timeline {
  const char* what;
  std::int64_t hubEndsNs;
  std::optional<std::int64_t> bridgeEndsNs;
  std::int64_t endNs;
  std::int64_t goneByNs;  // the gaze must be gone by then, on both readers
};

struct Seen {
  std::int64_t nowNs;
  bool program;
  GazeRead validate;
};

// Runs the timeline: the hub sends its eye values once, then only other face values.
std::vector<Seen> run(const Timeline& t) {
  GazeBlock block{};
  startGazeMark(&block);  // as the bridge's block starts
  startGazeHeartbeat(&block);
  BridgeState bridge;
  bridge.blockView = &block;
  bridge.settings = {0.8f, kTimeoutNs};

  GazeOverlayApp app;
  app.gazeBlock.view = &block;
  GazeReader reader;
  reader.hold.view = &block;

  const OscBytes eyes = oscBundle({oscMessage("/avatar/parameters/v2/EyeLeftX", {0.2f}),
                                   oscMessage("/avatar/parameters/v2/EyeLeftY", {-0.1f}),
                                   oscMessage("/avatar/parameters/v2/EyeRightX", {0.2f}),
                                   oscMessage("/avatar/parameters/v2/EyeRightY", {-0.1f}),
                                   oscMessage("/avatar/parameters/v2/MouthOpen", {0.3f})});
  const OscBytes face = oscBundle({oscMessage("/avatar/parameters/v2/MouthOpen", {0.3f}),
                                   oscRawMessage("/avatar/parameters/v2/Smile", "T", {})});
  std::vector<Seen> seen;
  std::int64_t nextPacketNs = 0;
  std::int64_t nextPassNs = 0;
  for (std::int64_t nowNs = 0; nowNs <= t.endNs; nowNs += kMs) {
    const bool bridgeAlive = !t.bridgeEndsNs || nowNs < *t.bridgeEndsNs;
    if (bridgeAlive && nowNs < t.hubEndsNs && nowNs >= nextPacketNs) {
      const OscBytes& packet = nowNs == 0 ? eyes : face;
      EXPECT_TRUE(handleOscPacket(bridge, packet.data(), packet.size(), nowNs));
      nextPacketNs += kHubPeriodNs;
    }
    // The bridge's loop wakes when its next deadline is due.
    const std::optional<std::int64_t> dueNs = gazeTimeoutDueNs(bridge);
    if (bridgeAlive && dueNs && nowNs >= *dueNs) {
      checkGazeTimeout(bridge, nowNs);
    }
    if (nowNs >= nextPassNs) {
      seen.push_back({nowNs, readGazeSample(app, nowNs).has_value(), readGaze(reader, nowNs)});
      nextPassNs += kPassNs;
    }
  }
  reader.hold.view = nullptr;  // a plain block: nothing to unmap
  app.gazeBlock.view = nullptr;
  return seen;
}

TEST(SteadyGaze, AFixationStaysWhileTheHubLivesAndGoesAfterIt) {
  const Timeline timelines[] = {
      {"the hub stops sending", 8'000 * kMs, std::nullopt, 15'000 * kMs, 8'000 * kMs + kTimeoutNs},
      {"the bridge is killed", 20'000 * kMs, 8'000 * kMs, 10'000 * kMs, 8'500 * kMs},
  };
  for (const Timeline& t : timelines) {
    SCOPED_TRACE(t.what);
    const std::vector<Seen> seen = run(t);
    std::vector<GazeRead> reads;
    for (const Seen& s : seen) {
      reads.push_back(s.validate);
    }
    std::optional<double> staleAfterMs;
    bool exact = false;
    const std::vector<ReadVerdict> verdicts = judgeReads(reads, staleAfterMs, exact);
    ASSERT_TRUE(exact);

    std::size_t samples = 0;
    std::int64_t lastShownNs = -1;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const std::int64_t nowNs = seen[i].nowNs;
      const bool held = nowNs < 8'000 * kMs;  // the hub and the bridge both alive
      if (held) {
        ASSERT_TRUE(seen[i].program) << "the program dropped the fixation at " << nowNs / kMs;
        ASSERT_TRUE(verdicts[i].usable) << "gaze-validate dropped it at " << nowNs / kMs;
      }
      if (nowNs >= t.goneByNs) {
        EXPECT_FALSE(seen[i].program) << nowNs / kMs;
        EXPECT_FALSE(verdicts[i].usable) << nowNs / kMs;
      }
      if (seen[i].program) {
        lastShownNs = nowNs;
      }
      samples += verdicts[i].firstRead ? 1 : 0;
    }
    EXPECT_EQ(samples, 1u) << "a repeated sample counted as a new one";
    // Not dropped long before the stated time either.
    EXPECT_GE(lastShownNs, t.goneByNs - 600 * kMs);
  }
}

}  // namespace
