// The simulated wearer as an out-of-process run sets it up: the scenario file and the trace file
// named by the environment, and the wearer's samples read back from the trace's lines.
#include <openvr.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/units.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/sim_fixture.h"

namespace {

using platform::kNsPerMs;

// No fixture reset here: it would drop the scenario the file gave.
TEST(SimWearerTraceTest, ScenarioFileStartsAWearerWhoseSamplesTheTraceFileHolds) {
  const char* tracePath = std::getenv("GAZE_SIM_TRACE");
  ASSERT_NE(tracePath, nullptr);
  std::ofstream(tracePath, std::ios::trunc).close();  // the runtime appends; start empty
  GazeBlockGuard guard;

  vr::EVRInitError error = vr::VRInitError_Unknown;
  vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr);
  ASSERT_EQ(error, vr::VRInitError_None);
  vr::IVROverlay* overlay = vr::VROverlay();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t handle = 0;
  ASSERT_EQ(overlay->CreateOverlay("target", "Target", &handle), vr::VROverlayError_None);
  vr::HmdMatrix34_t placed{};
  placed.m[0][0] = placed.m[1][1] = placed.m[2][2] = 1.0f;
  placed.m[0][3] = 1.0f;  // 45 degrees to the right
  placed.m[2][3] = -1.0f;
  ASSERT_EQ(overlay->SetOverlayTransformTrackedDeviceRelative(
                handle, vr::k_unTrackedDeviceIndex_Hmd, &placed),
            vr::VROverlayError_None);
  ASSERT_EQ(overlay->ShowOverlay(handle), vr::VROverlayError_None);
  const std::int64_t shownNs = sim_test::simControl().nowNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  vr::VR_Shutdown();

  const std::vector<sim::WearerSample> samples = sim_test::readWearerSamples(tracePath);
  ASSERT_GT(samples.size(), 10u);
  int lookingAtTarget = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const sim::WearerSample& s = samples[i];
    EXPECT_EQ(s.counter, i + 1);
    if (i > 0) {
      EXPECT_GT(s.timeNs, samples[i - 1].timeNs);
    }
    // The example's eye needs 60 ms to reach a target.
    if (s.timeNs >= shownNs + 60 * kNsPerMs) {
      ++lookingAtTarget;
      EXPECT_NEAR(s.trueDirection.v[0], std::sqrt(0.5f), 1e-6f);
      EXPECT_NEAR(s.trueDirection.v[2], -std::sqrt(0.5f), 1e-6f);
    } else if (s.timeNs < shownNs) {
      EXPECT_EQ(s.trueDirection.v[2], -1.0f);
    }
  }
  EXPECT_GT(lookingAtTarget, 10);

  // The wearer ends before the Cleanup record; its lines break no trace check.
  const std::vector<sim::Call> calls = sim_test::readTraceFile(tracePath);
  sim_test::expectNoUnexpectedCalls(calls);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().method, "Cleanup");
  EXPECT_EQ(sim_test::callsOf(calls, "WearerSample").size(), samples.size());
}

}  // namespace
