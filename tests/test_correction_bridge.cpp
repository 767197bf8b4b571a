// The bridge with a wearer's correction: what it writes is the corrected direction, and the
// direction it keeps (for the status line and the next write) is the one the hub sent.
#include <gtest/gtest.h>

#include <cmath>

#include "core/gaze_block_layout.h"
#include "tests/support/osc_packets.h"
#include "tools/osc-bridge/osc_packet.h"

namespace {

constexpr double kDegPerRad = 57.29577951308232;

double yawDeg(const GazeBlockDirection& d) { return std::atan2(d.x, -d.z) * kDegPerRad; }
double pitchDeg(const GazeBlockDirection& d) {
  return std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * kDegPerRad;
}

TEST(CorrectionBridge, WritesTheCorrectedDirectionOfEachEyeLookMessage) {
  GazeBlock block{};
  BridgeState state;
  state.blockView = &block;
  state.settings = {0.8f, 500'000'000};
  GazeCorrection correction = gazeCorrectionIdentity();
  correction.yaw[0] = 2.0;    // 2 degrees to the right
  correction.pitch[2] = 0.9;  // and 10 % less pitch
  state.correction = correction;

  // Straight ahead, then 10 degrees up (the hub's +Z forward).
  const OscBytes ahead = oscMessage("/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f});
  ASSERT_TRUE(handleOscPacket(state, ahead.data(), ahead.size(), 0));
  EXPECT_EQ(block.valid, 1);
  EXPECT_NEAR(yawDeg(block.gazeDir), 2.0, 1e-4);
  EXPECT_NEAR(pitchDeg(block.gazeDir), 0.0, 1e-4);
  EXPECT_NEAR(state.lastDirection.x, 0.0f, 1e-6f);

  const float up = static_cast<float>(std::tan(10.0 / kDegPerRad));
  const OscBytes raised = oscMessage("/tracking/eye/CenterVec", {0.0f, up, 1.0f});
  ASSERT_TRUE(handleOscPacket(state, raised.data(), raised.size(), 1'000'000));
  EXPECT_NEAR(yawDeg(block.gazeDir), 2.0, 1e-3);
  EXPECT_NEAR(pitchDeg(block.gazeDir), 9.0, 1e-3);

  // Without a correction the same message is written as it came.
  state.correction.reset();
  ASSERT_TRUE(handleOscPacket(state, raised.data(), raised.size(), 2'000'000));
  EXPECT_NEAR(yawDeg(block.gazeDir), 0.0, 1e-4);
  EXPECT_NEAR(pitchDeg(block.gazeDir), 10.0, 1e-3);
}

}  // namespace
