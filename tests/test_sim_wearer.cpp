// The stand-in runtime's simulated wearer, judged by its own samples: the bias, noise, loss and
// rate it was given, the freshness mark in the block, where the eye looks as overlays come and go,
// the saccade time and latency, and a wearer that stops as a producer that died would.
#include <openvr.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/gaze_block_layout.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "platform/units.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/test_waits.h"

namespace {

using platform::kDegPerRad;
using platform::kNsPerMs;
using platform::kPi;

double yawDeg(const vr::HmdVector3_t& d) { return std::atan2(d.v[0], -d.v[2]) * kDegPerRad; }

double pitchDeg(const vr::HmdVector3_t& d) {
  return std::atan2(d.v[1], std::hypot(d.v[0], d.v[2])) * kDegPerRad;
}

// Where an overlay placed `meters` away at `yaw` right and `pitch` up lies from the head.
vr::HmdMatrix34_t placedAt(double yaw, double pitch, double meters = 2.0) {
  vr::HmdMatrix34_t m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  const double y = yaw / kDegPerRad, p = pitch / kDegPerRad;
  m.m[0][3] = static_cast<float>(meters * std::cos(p) * std::sin(y));
  m.m[1][3] = static_cast<float>(meters * std::sin(p));
  m.m[2][3] = static_cast<float>(-meters * std::cos(p) * std::cos(y));
  return m;
}

struct Stats {
  double mean = 0.0;
  double sd = 0.0;
};

Stats statsOf(const std::vector<double>& values) {
  Stats s;
  for (double v : values) s.mean += v;
  s.mean /= static_cast<double>(values.size());
  for (double v : values) s.sd += (v - s.mean) * (v - s.mean);
  s.sd = std::sqrt(s.sd / static_cast<double>(values.size() - 1));
  return s;
}

// The block as a reader maps it.
class BlockReader {
 public:
  BlockReader() {
    handle_ = platform::openMappingReadOnly(kGazeBlockName);
    if (handle_ != platform::kNoMapping)
      view_ = platform::mapViewReadOnly(handle_, kGazeBlockBytes);
  }
  ~BlockReader() {
    if (view_ != nullptr) platform::unmapView(view_, kGazeBlockBytes);
    if (handle_ != platform::kNoMapping) platform::closeMapping(handle_);
  }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  bool ok() const { return view_ != nullptr; }
  GazeBlock block() const {
    GazeBlock copy;
    std::memcpy(&copy, view_, sizeof copy);
    return copy;
  }

 private:
  platform::MappingHandle handle_ = platform::kNoMapping;
  const void* view_ = nullptr;
};

class WearerTest : public sim_test::SimTest {
 protected:
  void connect(const std::string& wearer) {
    const std::string scenario = R"({"wearer": )" + wearer + "}";
    ASSERT_TRUE(sim().loadScenario(scenario.c_str())) << sim().lastError();
    beforeInitNs_ = platform::monotonicNowNs();
    vr::EVRInitError error = vr::VRInitError_Unknown;
    vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr);
    afterInitNs_ = platform::monotonicNowNs();
    ASSERT_EQ(error, vr::VRInitError_None);
    overlay_ = vr::VROverlay();
    ASSERT_NE(overlay_, nullptr);
  }

  // A head-locked overlay, shown at once.
  vr::VROverlayHandle_t showTarget(const char* key, double yaw, double pitch) {
    vr::VROverlayHandle_t handle = 0;
    EXPECT_EQ(overlay_->CreateOverlay(key, key, &handle), vr::VROverlayError_None);
    const vr::HmdMatrix34_t placed = placedAt(yaw, pitch);
    EXPECT_EQ(overlay_->SetOverlayTransformTrackedDeviceRelative(
                  handle, vr::k_unTrackedDeviceIndex_Hmd, &placed),
              vr::VROverlayError_None);
    EXPECT_EQ(overlay_->ShowOverlay(handle), vr::VROverlayError_None);
    return handle;
  }

  static void waitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  std::vector<sim::WearerSample> finish() {
    vr::VR_Shutdown();
    return sim().wearerSamples();
  }

  GazeBlockGuard guard_;
  vr::IVROverlay* overlay_ = nullptr;
  std::int64_t beforeInitNs_ = 0;
  std::int64_t afterInitNs_ = 0;
};

// The figures a validation reports come out as configured: bias and noise per axis within a few
// standard errors, the loss share, a rate never above the one asked for, and a counter that grows
// by one per sample. The mark in the block is the last sample's.
TEST_F(WearerTest, SamplesCarryTheConfiguredBiasNoiseLossAndRate) {
  connect(R"({"rateHz": 250, "biasDeg": [1.0, -0.5], "noiseDeg": 0.2, "lossShare": 0.05,
              "seed": 7})");
  showTarget("target", 10.0, -10.0);
  const std::int64_t shownNs = sim().nowNs();
  waitMs(50);
  BlockReader reader;
  ASSERT_TRUE(reader.ok());
  waitMs(1500);
  const GazeBlock block = reader.block();
  const std::vector<sim::WearerSample> samples = finish();
  ASSERT_GT(samples.size(), 100u);

  std::vector<double> horizontal, vertical;
  std::size_t lost = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const sim::WearerSample& s = samples[i];
    ASSERT_EQ(s.counter, i + 1);
    const auto& w = s.writtenDirection.v;
    EXPECT_NEAR(std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]), 1.0, 1e-6);
    if (!s.valid) {
      ++lost;
      continue;
    }
    // The truth is the shown overlay once the wearer has seen it.
    if (s.timeNs > shownNs) {
      EXPECT_NEAR(yawDeg(s.trueDirection), 10.0, 1e-4);
      EXPECT_NEAR(pitchDeg(s.trueDirection), -10.0, 1e-4);
    }
    horizontal.push_back(yawDeg(s.writtenDirection) - yawDeg(s.trueDirection));
    vertical.push_back(pitchDeg(s.writtenDirection) - pitchDeg(s.trueDirection));
  }
  const double n = static_cast<double>(horizontal.size());
  const Stats h = statsOf(horizontal), v = statsOf(vertical);
  // Five standard errors: the mean's is s / sqrt(n), the standard deviation's s / sqrt(2n).
  EXPECT_NEAR(h.mean, 1.0, 5 * 0.2 / std::sqrt(n));
  EXPECT_NEAR(v.mean, -0.5, 5 * 0.2 / std::sqrt(n));
  EXPECT_NEAR(h.sd, 0.2, 5 * 0.2 / std::sqrt(2 * n));
  EXPECT_NEAR(v.sd, 0.2, 5 * 0.2 / std::sqrt(2 * n));
  const double share = static_cast<double>(lost) / static_cast<double>(samples.size());
  EXPECT_NEAR(share, 0.05, 5 * std::sqrt(0.05 * 0.95 / static_cast<double>(samples.size())));

  // Never more samples than the rate allows; a generous lower bound for a busy machine.
  const double seconds = static_cast<double>(samples.back().timeNs - samples.front().timeNs) / 1e9;
  EXPECT_LE(static_cast<double>(samples.size() - 1), seconds * 250.0 + 1.0);
  EXPECT_GE(static_cast<double>(samples.size() - 1), seconds * 250.0 * 0.5);

  // Without latency the mark's time is the time of writing, on the shared clock, from the
  // runtime's start; the block a reader holds carries the mark of a sample the trace lists.
  for (const sim::WearerSample& s : samples) {
    EXPECT_GE(s.sampleTimeNs - s.timeNs, beforeInitNs_);
    EXPECT_LE(s.sampleTimeNs - s.timeNs, afterInitNs_);
  }
  EXPECT_EQ(block.mark.magic, GAZE_BLOCK_MARK_MAGIC);
  EXPECT_EQ(block.mark.reserved, 0u);
  ASSERT_GE(block.mark.sampleCounter, 1u);
  ASSERT_LE(block.mark.sampleCounter, samples.size());
  const sim::WearerSample& read = samples[block.mark.sampleCounter - 1];
  EXPECT_EQ(block.mark.sampleTimeNs, read.sampleTimeNs);
  EXPECT_EQ(block.valid, read.valid ? 1 : 0);
  EXPECT_EQ(block.gazeDir.x, read.writtenDirection.v[0]);
  EXPECT_EQ(block.gazeDir.z, read.writtenDirection.v[2]);

  // The reader still holding the block after the application shut down sees no sample.
  EXPECT_EQ(reader.block().valid, 0);
  EXPECT_FALSE(gazeBlockExists());
}

// An affine error is a gain on the true yaw and pitch plus the bias; a headset that slips adds its
// shift to every sample taken from its time on.
TEST_F(WearerTest, GainBiasAndAShiftMoveTheSamplesAsConfigured) {
  connect(R"({"rateHz": 200, "gain": [[1.1, 0.05], [-0.02, 0.9]], "biasDeg": [0.5, -0.25],
              "shift": {"atMs": 400, "deg": [2.0, 1.0]}})");
  showTarget("target", 10.0, -10.0);
  const std::int64_t shownNs = sim().nowNs();
  waitMs(800);
  const std::vector<sim::WearerSample> samples = finish();
  std::size_t before = 0, after = 0;
  for (const sim::WearerSample& s : samples) {
    if (s.timeNs <= shownNs + 20'000'000) continue;  // the eye still on its way
    const bool shifted = s.timeNs >= 400'000'000;
    (shifted ? after : before) += 1;
    EXPECT_NEAR(yawDeg(s.writtenDirection), 1.1 * 10 - 0.05 * 10 + 0.5 + (shifted ? 2.0 : 0.0),
                1e-3);
    EXPECT_NEAR(pitchDeg(s.writtenDirection), -0.02 * 10 - 0.9 * 10 - 0.25 + (shifted ? 1.0 : 0.0),
                1e-3);
  }
  EXPECT_GT(before, 10u);
  EXPECT_GT(after, 10u);
}

// Without the mark only the direction and valid word are written, so the first bytes stay 0; the
// same seed gives the same samples.
TEST_F(WearerTest, WithoutTheMarkTheFirstBytesHoldNoMarkAndASeedRepeats) {
  const char* wearer = R"({"rateHz": 200, "noiseDeg": 1, "lossShare": 0.3, "mark": false,
                          "seed": 11})";
  connect(wearer);
  BlockReader reader;
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(waitFor([&] { return reader.block().gazeDir.z != 0.0f; }));
  waitMs(100);
  const GazeBlock block = reader.block();
  const std::vector<sim::WearerSample> first = finish();
  const GazeBlockMark untouched{};
  EXPECT_EQ(std::memcmp(&block.mark, &untouched, sizeof untouched), 0);

  connect(wearer);
  waitMs(150);
  const std::vector<sim::WearerSample> second = finish();
  ASSERT_GE(first.size(), 10u);
  ASSERT_GE(second.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(first[i].valid, second[i].valid) << i;
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(first[i].writtenDirection.v[c], second[i].writtenDirection.v[c]) << i;
    }
  }
}

// The eye looks at the most recently shown head-locked overlay that can be seen, and straight
// ahead while there is none. Each step changes the overlays, then the samples written before the
// next step must look where the step says.
TEST_F(WearerTest, EyeFixatesTheLatestVisibleHeadLockedOverlay) {
  connect(R"({"rateHz": 500})");
  struct Step {
    const char* what;
    std::function<void()> change;
    double yaw, pitch;  // where the eye must look after it
  };
  vr::VROverlayHandle_t a = 0, b = 0;
  const vr::HmdMatrix34_t atLeft = placedAt(-15.0, 5.0);
  const Step steps[] = {
      {"nothing shown", [] {}, 0.0, 0.0},
      {"A shown", [&] { a = showTarget("a", 10.0, -5.0); }, 10.0, -5.0},
      {"B shown after A", [&] { b = showTarget("b", -20.0, 8.0); }, -20.0, 8.0},
      {"B hidden", [&] { overlay_->HideOverlay(b); }, 10.0, -5.0},
      {"A moved",
       [&] {
         overlay_->SetOverlayTransformTrackedDeviceRelative(a, vr::k_unTrackedDeviceIndex_Hmd,
                                                            &atLeft);
       },
       -15.0, 5.0},
      {"A faded out", [&] { overlay_->SetOverlayAlpha(a, 0.0f); }, 0.0, 0.0},
      {"A faded in", [&] { overlay_->SetOverlayAlpha(a, 0.5f); }, -15.0, 5.0},
      {"A placed in the room",
       [&] { overlay_->SetOverlayTransformAbsolute(a, vr::TrackingUniverseStanding, &atLeft); },
       0.0, 0.0},
      {"B shown on another device",
       [&] {
         overlay_->SetOverlayTransformTrackedDeviceRelative(b, 1, &atLeft);
         overlay_->ShowOverlay(b);
       },
       0.0, 0.0},
      {"B destroyed, A head-locked again",
       [&] {
         overlay_->DestroyOverlay(b);
         overlay_->SetOverlayTransformTrackedDeviceRelative(a, vr::k_unTrackedDeviceIndex_Hmd,
                                                            &atLeft);
       },
       -15.0, 5.0},
  };
  struct Window {
    std::int64_t fromNs, toNs;
  };
  std::vector<Window> windows;
  for (const Step& step : steps) {
    step.change();
    const std::int64_t from = sim().nowNs();
    waitMs(60);
    windows.push_back({from, sim().nowNs()});
  }
  const std::vector<sim::WearerSample> samples = finish();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    int seen = 0;
    for (const sim::WearerSample& s : samples) {
      if (s.timeNs < windows[i].fromNs || s.timeNs >= windows[i].toNs) continue;
      ++seen;
      EXPECT_NEAR(yawDeg(s.trueDirection), steps[i].yaw, 1e-4) << steps[i].what;
      EXPECT_NEAR(pitchDeg(s.trueDirection), steps[i].pitch, 1e-4) << steps[i].what;
    }
    EXPECT_GT(seen, 0) << steps[i].what;
  }
}

// After the target moves, the eye stays put for the saccade time; a sample shows the eye as it was
// the latency before it was written, and its mark's time says so.
TEST_F(WearerTest, SaccadeAndLatencyDelayTheEyeAndTheMarkTime) {
  connect(R"({"rateHz": 500, "saccadeMs": 40, "latencyMs": 30})");
  const vr::VROverlayHandle_t target = showTarget("target", 0.0, 10.0);
  waitMs(150);
  const vr::HmdMatrix34_t moved = placedAt(12.0, 0.0);
  const std::int64_t movingNs = sim().nowNs();
  overlay_->SetOverlayTransformTrackedDeviceRelative(target, vr::k_unTrackedDeviceIndex_Hmd,
                                                     &moved);
  const std::int64_t movedNs = sim().nowNs();
  waitMs(200);
  const std::vector<sim::WearerSample> samples = finish();

  const std::int64_t delayNs = (40 + 30) * kNsPerMs;
  int before = 0, after = 0;
  for (const sim::WearerSample& s : samples) {
    // The mark's time is the latency before the sample was written.
    EXPECT_GE(s.sampleTimeNs - s.timeNs + 30 * kNsPerMs, beforeInitNs_);
    EXPECT_LE(s.sampleTimeNs - s.timeNs + 30 * kNsPerMs, afterInitNs_);
    if (s.timeNs < 100 * kNsPerMs) continue;  // the overlay's first showing
    if (s.timeNs - delayNs < movingNs) {
      ++before;
      EXPECT_NEAR(pitchDeg(s.trueDirection), 10.0, 1e-4) << s.timeNs;
    } else if (s.timeNs - delayNs >= movedNs) {
      ++after;
      EXPECT_NEAR(yawDeg(s.trueDirection), 12.0, 1e-4) << s.timeNs;
    }
  }
  // The delay holds samples on the old target well after the move.
  EXPECT_GT(before, 20);
  EXPECT_GT(after, 20);
  // The samples, recorded between the calls, leave the application's own sequence readable.
  EXPECT_EQ(sim_test::methodNames(trace()),
            (std::vector<std::string>{"CreateOverlay", "SetOverlayTransformTrackedDeviceRelative",
                                      "ShowOverlay", "SetOverlayTransformTrackedDeviceRelative"}));
}

// From stopAtMs on nothing more is written, and the block keeps its last sample with valid 1, as
// a producer that died would leave it.
TEST_F(WearerTest, StoppedWearerLeavesItsLastSampleInTheBlock) {
  connect(R"({"rateHz": 200, "stopAtMs": 300})");
  BlockReader reader;
  ASSERT_TRUE(reader.ok());
  waitMs(600);
  const GazeBlock block = reader.block();
  const std::vector<sim::WearerSample> samples = finish();
  ASSERT_FALSE(samples.empty());
  EXPECT_LT(samples.back().timeNs, 300 * kNsPerMs);
  EXPECT_GT(samples.back().timeNs, 200 * kNsPerMs);
  EXPECT_EQ(block.valid, 1);
  EXPECT_EQ(block.mark.sampleCounter, samples.back().counter);
  EXPECT_EQ(block.mark.sampleTimeNs, samples.back().sampleTimeNs);
  // Shutting down does not withdraw it either.
  EXPECT_EQ(reader.block().valid, 1);
}

// Without the gaze block the wearer cannot run; Init says so instead of letting the run go on with
// no gaze. (A folder where the block's object would be is a name no producer can take over.)
TEST_F(WearerTest, InitFailsWhenTheBlockCannotBeHad) {
  const std::filesystem::path squatter = "/dev/shm/" GAZE_BLOCK_NAME;
  ASSERT_TRUE(std::filesystem::create_directory(squatter));
  ASSERT_TRUE(sim().loadScenario(R"({"wearer": {"rateHz": 100}})"));
  vr::EVRInitError error = vr::VRInitError_None;
  vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr);
  std::filesystem::remove(squatter);
  EXPECT_EQ(error, vr::VRInitError_Init_Internal);
  EXPECT_NE(std::string(sim().lastError()).find("wearer: cannot take over the shared block: "),
            std::string::npos)
      << sim().lastError();
  EXPECT_FALSE(sim().connected());
  EXPECT_TRUE(sim().wearerSamples().empty());
}

}  // namespace
