// The per-eye avatar parameters and the streaming driver's gaze point, as their senders put them
// on the wire: each value in a message of its own, sent when it changed, inside bundles of many
// other face values. What reaches the block, sign for sign, and when a sample is written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/gaze_block_layout.h"
#include "platform/units.h"
#include "tests/support/osc_packets.h"
#include "tools/osc-bridge/osc_packet.h"

namespace {

constexpr std::int64_t kMs = platform::kNsPerMs;

// The block direction of a sender's (x, y, 1), +Z forward.
Vec3 fromXy(float x, float y) {
  const float length = std::sqrt(x * x + y * y + 1.0f);
  return {x / length, y / length, -1.0f / length};
}

OscBytes flag(const std::string& address, bool on) {
  return oscRawMessage(address, on ? "T" : "F", {});
}

OscBytes integer(const std::string& address, unsigned char value) {
  return oscRawMessage(address, "i", {0, 0, 0, value});
}

// A hub's bundle: `eyeValues` among a few hundred other face values of every type it sends,
// including the binary-encoded bits of the eye parameters, whose names start like ours.
OscBytes hubBundle(const std::vector<OscBytes>& eyeValues) {
  std::vector<OscBytes> elements;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    elements.push_back(oscMessage("/avatar/parameters/v2/MouthShape" + n, {0.01f * i}));
    elements.push_back(oscMessage("/avatar/parameters/FT/v2/CheekShape" + n, {-0.01f * i}));
    elements.push_back(integer("/avatar/parameters/v2/Tongue" + n, static_cast<unsigned char>(i)));
    elements.push_back(flag("/avatar/parameters/v2/JawOpen" + n, i % 2 == 0));
  }
  elements.push_back(flag("/avatar/parameters/v2/EyeLeftX1", true));
  elements.push_back(flag("/avatar/parameters/FT/v2/EyeLeftXNegative", false));
  elements.push_back(oscMessage("/avatar/parameters/v2/EyeSquintLeft", {0.3f}));
  elements.push_back(oscMessage("/avatar/parameters/EyeLeftX", {0.9f}));  // case differs: not ours
  elements.insert(elements.begin() + 100, eyeValues.begin(), eyeValues.end());
  return oscBundle(elements);
}

class OscEyeParametersTest : public ::testing::Test {
 protected:
  OscEyeParametersTest() {
    state_.blockView = &block_;
    state_.settings = {0.8f, 500 * kMs};
  }

  bool handle(const OscBytes& packet) {
    return handleOscPacket(state_, packet.data(), packet.size(), nowNs_ += kMs);
  }
  void expectSample(Vec3 expected) const {
    EXPECT_EQ(block_.valid, 1);
    EXPECT_NEAR(block_.gazeDir.x, expected.x, 1e-5f);
    EXPECT_NEAR(block_.gazeDir.y, expected.y, 1e-5f);
    EXPECT_NEAR(block_.gazeDir.z, expected.z, 1e-5f);
  }

  GazeBlock block_{};
  BridgeState state_;
  std::int64_t nowNs_ = 0;
};

// The hub's bundles: the first holds every eye value, later ones only what changed, most none;
// each eye value is kept, the sample is the mean of both eyes, and a bundle without a change
// writes nothing. Nothing is refused.
TEST_F(OscEyeParametersTest, HubBundlesKeepEachEyesLatestValue) {
  const auto v2 = [](const char* name, float value) {
    return oscMessage(std::string("/avatar/parameters/v2/") + name, {value});
  };
  ASSERT_TRUE(
      handle(hubBundle({v2("EyeLeftX", 0.4f), v2("EyeLeftY", 0.2f), v2("EyeRightX", 0.6f),
                        v2("EyeRightY", 0.2f), v2("EyeLidLeft", 1.0f), v2("EyeLidRight", 1.0f)})));
  expectSample(fromXy(0.5f, 0.2f));  // right and up
  EXPECT_EQ(state_.counts.samples, 1u);

  ASSERT_TRUE(handle(hubBundle({v2("EyeLeftY", -0.4f)})));
  expectSample(fromXy(0.5f, -0.1f));
  const std::uint64_t counter = block_.mark.sampleCounter;
  ASSERT_TRUE(handle(hubBundle({})));
  ASSERT_TRUE(handle(hubBundle({v2("EyeLeftY", -0.4f)})));  // sent again, unchanged
  expectSample(fromXy(0.5f, -0.1f));
  EXPECT_EQ(block_.mark.sampleCounter, counter);

  ASSERT_TRUE(handle(hubBundle({v2("EyeRightX", -0.6f), v2("EyeLeftX", -0.4f)})));
  expectSample(fromXy(-0.5f, -0.1f));  // two changes in one bundle: one sample
  EXPECT_EQ(state_.counts.samples, 3u);
  EXPECT_EQ(state_.counts.refused, 0u);
}

// Every address of every family in single messages, as a sender that sends each value on its
// own, from a bridge that has seen nothing: one eye alone, both eyes, the legacy pair for both.
TEST_F(OscEyeParametersTest, EveryFamilyGivesItsDirection) {
  struct Case {
    const char* what;
    std::vector<OscBytes> messages;
    Vec3 expected;
  };
  const auto one = [](const char* address, float value) { return oscMessage(address, {value}); };
  const Case cases[] = {
      {"v2 left eye alone",
       {one("/avatar/parameters/v2/EyeLeftX", 0.5f), one("/avatar/parameters/v2/EyeLeftY", -0.25f)},
       fromXy(0.5f, -0.25f)},
      {"v2 right eye alone",
       {one("/avatar/parameters/v2/EyeRightY", 0.25f),
        one("/avatar/parameters/v2/EyeRightX", -0.5f)},
       fromXy(-0.5f, 0.25f)},
      {"FT/v2 both eyes",
       {one("/avatar/parameters/FT/v2/EyeLeftX", 0.1f),
        one("/avatar/parameters/FT/v2/EyeLeftY", 0.3f),
        one("/avatar/parameters/FT/v2/EyeRightX", 0.3f),
        one("/avatar/parameters/FT/v2/EyeRightY", 0.1f)},
       fromXy(0.2f, 0.2f)},
      {"legacy per eye",
       {one("/avatar/parameters/LeftEyeX", -0.2f), one("/avatar/parameters/LeftEyeY", 0.6f),
        one("/avatar/parameters/RightEyeX", -0.4f), one("/avatar/parameters/RightEyeY", 0.4f)},
       fromXy(-0.3f, 0.5f)},
      {"legacy both eyes' y with each eye's x",
       {one("/avatar/parameters/EyesY", -0.5f), one("/avatar/parameters/LeftEyeX", 0.2f),
        one("/avatar/parameters/RightEyeX", 0.4f)},
       fromXy(0.3f, -0.5f)},
      {"legacy both eyes",
       {one("/avatar/parameters/EyesX", -0.7f), one("/avatar/parameters/EyesY", 0.1f)},
       fromXy(-0.7f, 0.1f)},
      {"streaming driver's point, -Z forward",
       {oscMessage("/sl/eyeTrackedGazePoint", {1.0f, -0.5f, -2.0f})},
       {1.0f / 2.2913f, -0.5f / 2.2913f, -2.0f / 2.2913f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    block_ = GazeBlock{};
    state_ = BridgeState{};
    state_.blockView = &block_;
    state_.settings = {0.8f, 500 * kMs};
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      ASSERT_TRUE(handle(c.messages[i]));
      if (i == 0 && c.messages.size() > 1) {
        EXPECT_EQ(block_.valid, 0) << "a sample before both of an eye's values came";
      }
    }
    expectSample(c.expected);
  }
}

// The hub's current and legacy names and both of its prefixes set the same values, whichever
// came last.
TEST_F(OscEyeParametersTest, CurrentAndLegacyNamesMix) {
  ASSERT_TRUE(handle(hubBundle({oscMessage("/avatar/parameters/LeftEyeX", {0.8f}),
                                oscMessage("/avatar/parameters/EyesY", {0.1f}),
                                oscMessage("/avatar/parameters/v2/EyeLeftX", {0.2f})})));
  expectSample(fromXy(0.2f, 0.1f));
  ASSERT_TRUE(handle(hubBundle({oscMessage("/avatar/parameters/FT/v2/EyeRightX", {0.4f}),
                                oscMessage("/avatar/parameters/v2/EyeRightY", {0.3f})})));
  expectSample(fromXy(0.3f, 0.2f));
  ASSERT_TRUE(handle(oscMessage("/avatar/parameters/EyesX", {-0.1f})));
  expectSample(fromXy(-0.1f, 0.2f));
}

// Lids close the sample as EyesClosedAmount does (both eyes, or the combined lid, at or below 1
// minus the threshold) and opening them shows the kept gaze again: the sender repeats nothing.
TEST_F(OscEyeParametersTest, LidsWithdrawAndReturnTheSample) {
  const auto lids = [](const char* left, float l, const char* right, float r) {
    return oscBundle({oscMessage(left, {l}), oscMessage(right, {r})});
  };
  const char* v2Left = "/avatar/parameters/v2/EyeLidLeft";
  const char* v2Right = "/avatar/parameters/FT/v2/EyeLidRight";
  struct Step {
    OscBytes packet;
    int valid;
  };
  const Step steps[] = {
      {lids(v2Left, 1.0f, v2Right, 1.0f), 1},
      {lids(v2Left, 0.2f, v2Right, 0.5f), 1},                     // one eye closed: still looking
      {lids(v2Left, 0.1f, v2Right, 0.2f), 0},                     // both at 1 minus the threshold
      {oscMessage("/avatar/parameters/v2/EyeLeftX", {0.3f}), 0},  // a change while closed
      {lids(v2Left, 0.9f, v2Right, 0.9f), 1},
      {oscMessage("/avatar/parameters/CombinedEyeLid", {0.0f}), 0},
      {oscMessage("/avatar/parameters/CombinedEyeLid", {0.75f}), 1},
      {lids("/avatar/parameters/LeftEyeLid", 0.05f, "/avatar/parameters/RightEyeLid", 0.0f), 0},
      {hubBundle({}), 0},
      {oscMessage("/avatar/parameters/RightEyeLid", {1.0f}), 1},
  };
  ASSERT_TRUE(handle(oscBundle({oscMessage("/avatar/parameters/v2/EyeLeftX", {0.5f}),
                                oscMessage("/avatar/parameters/v2/EyeLeftY", {0.0f})})));
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    ASSERT_TRUE(handle(step.packet));
    EXPECT_EQ(block_.valid, step.valid);
  }
  expectSample(fromXy(0.3f, 0.0f));  // the change made while closed
}

// An eye value of the wrong shape refuses the whole bundle, the values before it included.
TEST_F(OscEyeParametersTest, BadEyeValuesRefuseTheBundle) {
  ASSERT_TRUE(handle(oscBundle({oscMessage("/avatar/parameters/v2/EyeLeftX", {0.5f}),
                                oscMessage("/avatar/parameters/v2/EyeLeftY", {0.0f})})));
  const GazeBlock before = block_;
  const OscBytes bad[] = {
      flag("/avatar/parameters/v2/EyeLeftY", true),
      oscMessage("/avatar/parameters/v2/EyeLeftY", {0.1f, 0.2f}),
      oscMessage("/avatar/parameters/LeftEyeLid", {std::nanf("")}),
      oscRawMessage("/avatar/parameters/EyesX", "d",
                    {0x7f, 0xef, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
  };
  for (const OscBytes& message : bad) {
    EXPECT_FALSE(
        handle(hubBundle({oscMessage("/avatar/parameters/v2/EyeLeftX", {-0.5f}), message})));
  }
  EXPECT_EQ(std::memcmp(&block_, &before, sizeof block_), 0);
  EXPECT_EQ(state_.counts.refused, std::size(bad));
  ASSERT_TRUE(handle(oscMessage("/avatar/parameters/v2/EyeLeftY", {0.1f})));
  expectSample(fromXy(0.5f, 0.1f));  // the refused x never counted
}

}  // namespace
