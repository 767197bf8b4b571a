// The bridge's address table and packet handler on a plain 64-byte block: what each address
// writes, the worked example of the convention, validity (blink, timeout), and packets refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gaze_block.h"
#include "osc_gaze.h"
#include "osc_packet.h"
#include "osc_packets.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;

class OscPacketTest : public ::testing::Test {
 protected:
  OscPacketTest() { state_.blockView = &block_; }

  bool handle(const OscBytes& packet, std::int64_t nowNs = 0) {
    return handleOscPacket(state_, packet.data(), packet.size(), nowNs);
  }
  Vec3 direction() const { return {block_.gazeDir.x, block_.gazeDir.y, block_.gazeDir.z}; }
  std::int32_t valid() const { return block_.valid; }

  GazeBlock block_{};
  BridgeState state_;
};

void expectDirection(Vec3 actual, Vec3 expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The convention's worked example: the same gaze, up and to the right, as a vector and as pitch
// and yaw, is (0.332, 0.263, -0.905) in the block, to the example's three decimals.
TEST_F(OscPacketTest, WorkedExampleGivesTheSameGazeBothWays) {
  const Vec3 example{0.332f, 0.263f, -0.905f};
  ASSERT_TRUE(handle(oscMessage("/tracking/eye/CenterPitchYaw", {-15.252f, 20.128f})));
  EXPECT_EQ(valid(), 1);
  const Vec3 fromAngles = direction();
  expectDirection(fromAngles, example, 1e-3f);

  ASSERT_TRUE(handle(oscMessage("/tracking/eye/CenterVec", {0.332f, 0.263f, 0.905f})));
  expectDirection(direction(), example, 1e-3f);
  expectDirection(direction(), fromAngles, 1e-3f);
}

TEST_F(OscPacketTest, EveryAddressGivesItsDirection) {
  const float s = std::sqrt(0.5f);
  struct Case {
    const char* address;
    std::initializer_list<float> args;
    Vec3 expected;
  };
  const Case cases[] = {
      {"/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}},
      {"/tracking/eye/CenterVecFull", {0.0f, 3.0f, 4.0f}, {0.0f, 0.6f, -0.8f}},
      {"/tracking/eye/LeftRightVec", {-0.6f, 0.0f, 0.8f, 0.6f, 0.0f, 0.8f}, {0.0f, 0.0f, -1.0f}},
      {"/tracking/eye/LeftRightVec", {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, {s, 0.0f, -s}},
      {"/tracking/eye/CenterPitchYaw", {0.0f, 90.0f}, {1.0f, 0.0f, 0.0f}},
      {"/tracking/eye/CenterPitchYaw", {30.0f, 0.0f}, {0.0f, -0.5f, -std::sqrt(0.75f)}},
      {"/tracking/eye/CenterPitchYawDist", {-90.0f, 0.0f, 2.5f}, {0.0f, 1.0f, 0.0f}},
      {"/tracking/eye/LeftRightPitchYaw", {0.0f, -10.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -1.0f}},
      {"/tracking/eye/LeftRightPitchYaw", {0.0f, 45.0f, 0.0f, 45.0f}, {s, 0.0f, -s}},
  };
  std::int64_t nowNs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    block_.valid = 0;
    ASSERT_TRUE(handle(oscMessage(c.address, c.args), nowNs += kMs));
    expectDirection(direction(), c.expected, 1e-5f);
    EXPECT_EQ(valid(), 1);
  }
  EXPECT_EQ(state_.counts.samples, std::size(cases));
  EXPECT_EQ(state_.counts.refused, 0u);
}

// Doubles and integers are taken as numbers too; addresses are case-sensitive.
TEST_F(OscPacketTest, ArgumentTypesAndAddressCase) {
  OscBytes doubles;
  for (const double value : {0.0, 90.0}) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8) doubles.push_back(bits >> shift & 0xff);
  }
  ASSERT_TRUE(handle(oscRawMessage("/tracking/eye/CenterPitchYaw", "dd", doubles)));
  expectDirection(direction(), {1.0f, 0.0f, 0.0f}, 1e-6f);
  ASSERT_TRUE(handle(oscRawMessage("/tracking/eye/CenterPitchYaw", "ii",
                                   {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xa6})));  // (0, -90)
  expectDirection(direction(), {-1.0f, 0.0f, 0.0f}, 1e-6f);

  ASSERT_TRUE(handle(oscMessage("/tracking/eye/centervec", {0.0f, 0.0f, 1.0f})));
  expectDirection(direction(), {-1.0f, 0.0f, 0.0f}, 1e-6f);  // ignored
  EXPECT_EQ(state_.counts.refused, 0u);
}

// Every message of a bundle, nested ones too, takes effect in order; unknown addresses beside
// ours change nothing.
TEST_F(OscPacketTest, BundlesTakeEffectInOrder) {
  const OscBytes bundle = oscBundle({
      oscMessage("/avatar/parameters/Smile", {0.5f}),
      oscMessage("/tracking/eye/CenterVec", {1.0f, 0.0f, 0.0f}),
      oscBundle({oscMessage("/tracking/eye/CenterVec", {0.0f, 1.0f, 0.0f})}),
  });
  ASSERT_TRUE(handle(bundle));
  expectDirection(direction(), {0.0f, 1.0f, 0.0f}, 1e-6f);
  EXPECT_EQ(valid(), 1);
  EXPECT_EQ(state_.counts.samples, 2u);
  EXPECT_TRUE(handle(oscBundle({})));
  // Another application's blob, even one whose size runs past the packet, is skipped unread.
  ASSERT_TRUE(handle(oscBundle({oscRawMessage("/avatar/image", "bb", {0x7f, 0xff, 0xff, 0xf0}),
                                oscMessage("/tracking/eye/CenterVec", {1.0f, 0.0f, 0.0f})})));
  expectDirection(direction(), {1.0f, 0.0f, 0.0f}, 1e-6f);
  // The same behind non-zero padding, where the decoder looks for the type tags.
  EXPECT_TRUE(handle(OscBytes{'h', 'h', 0, ',', 'b', '.', 0, 0, ',', 'b', '.', 0}));
}

// Eyes closed at or above the threshold withdraw the sample until they open and a new sample
// comes; no eye-look message for the timeout withdraws it too.
TEST_F(OscPacketTest, BlinkAndTimeoutWithdrawTheSample) {
  const OscBytes look = oscMessage("/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f});
  const auto closed = [](float amount) {
    return oscMessage("/tracking/eye/EyesClosedAmount", {amount});
  };
  ASSERT_TRUE(handle(look, 0));
  ASSERT_TRUE(handle(closed(0.79f), 1 * kMs));
  EXPECT_EQ(valid(), 1);
  ASSERT_TRUE(handle(closed(0.8f), 2 * kMs));
  EXPECT_EQ(valid(), 0);
  ASSERT_TRUE(handle(look, 3 * kMs));
  EXPECT_EQ(valid(), 0);  // still closed
  ASSERT_TRUE(handle(closed(0.1f), 4 * kMs));
  ASSERT_TRUE(handle(look, 5 * kMs));
  EXPECT_EQ(valid(), 1);
  // A blink inside one bundle with the look: the packet's result counts.
  ASSERT_TRUE(handle(oscBundle({look, closed(1.0f)}), 6 * kMs));
  EXPECT_EQ(valid(), 0);
  ASSERT_TRUE(handle(oscBundle({closed(0.0f), look}), 7 * kMs));
  EXPECT_EQ(valid(), 1);

  checkGazeTimeout(state_, 7 * kMs + state_.settings.timeoutNs - 1);
  EXPECT_EQ(valid(), 1);
  checkGazeTimeout(state_, 7 * kMs + state_.settings.timeoutNs);
  EXPECT_EQ(valid(), 0);
  ASSERT_TRUE(handle(look, 8 * kMs + state_.settings.timeoutNs));
  EXPECT_EQ(valid(), 1);
}

OscBytes withSize(OscBytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Malformed packets and bad arguments are refused and counted, change nothing, and never put a
// non-finite number in the block.
TEST_F(OscPacketTest, BadPacketsAreRefusedAndChangeNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const OscBytes look = oscMessage("/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f});
  OscBytes pastTheEnd = oscBundle({look});
  pastTheEnd[19] += 8;  // the element's size reaches past the packet
  OscBytes deep = look;
  for (int depth = 0; depth <= kMaxBundleDepth; ++depth) deep = oscBundle({deep});
  // The address's terminator and padding gone: the address runs into the type tags.
  OscBytes unpadded = oscRawMessage("/tracking/eye/CenterVecFul", "fff", OscBytes(12, 0));
  unpadded[26] = 'l';
  unpadded[27] = '!';
  OscBytes huge = oscRawMessage("/tracking/eye/CenterVec", "fffb", {});
  huge.resize(huge.size() + 12, 0);
  huge.insert(huge.end(), {0x00, 0x00, 0xff, 0xf0});
  huge.resize(65520, 0);

  struct Case {
    const char* what;
    OscBytes packet;
  };
  const Case cases[] = {
      {"empty", {}},
      {"truncated", withSize(look, look.size() - 4)},
      {"not a multiple of four", withSize(look, look.size() - 1)},
      {"no padding", unpadded},
      {"no type tags", withSize(look, 24)},
      {"more type tags than arguments",
       oscRawMessage("/tracking/eye/CenterVec", "ffff", OscBytes(12, 0))},
      {"bundle element past the end", pastTheEnd},
      {"bundle nested too deep", deep},
      {"cut bundle header", withSize(oscBundle({}), 12)},
      {"huge blob past the end", huge},
      {"a blob at one of our addresses",
       oscRawMessage("/tracking/eye/CenterVec", "bb", {0x7f, 0xff, 0xff, 0xf0})},
      {"a bad message in a good bundle",
       oscBundle({look, oscMessage("/tracking/eye/CenterVec", {nan, 0.0f, 1.0f})})},
      {"NaN", oscMessage("/tracking/eye/CenterPitchYaw", {nan, 0.0f})},
      {"infinity", oscMessage("/tracking/eye/CenterVec", {inf, 0.0f, 1.0f})},
      {"overflowing", oscMessage("/tracking/eye/CenterVecFull", {3e38f, 3e38f, 3e38f})},
      {"no length", oscMessage("/tracking/eye/CenterVec", {0.0f, 0.0f, 0.0f})},
      {"eyes opposite",
       oscMessage("/tracking/eye/LeftRightVec", {1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f})},
      {"too few arguments", oscMessage("/tracking/eye/CenterVec", {0.0f, 1.0f})},
      {"too many arguments", oscMessage("/tracking/eye/CenterPitchYaw", {0.0f, 1.0f, 2.0f})},
      {"a string argument", oscRawMessage("/tracking/eye/EyesClosedAmount", "s", {'a', 0, 0, 0})},
      {"NaN eyes closed", oscMessage("/tracking/eye/EyesClosedAmount", {nan})},
  };
  ASSERT_TRUE(handle(oscMessage("/tracking/eye/CenterVec", {0.0f, 0.6f, 0.8f})));
  const GazeBlock before = block_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(handle(c.packet));
    EXPECT_EQ(std::memcmp(&block_, &before, sizeof block_), 0);
  }
  EXPECT_EQ(state_.counts.refused, std::size(cases));
  EXPECT_EQ(state_.counts.packets, std::size(cases) + 1);
  EXPECT_EQ(state_.counts.samples, 1u);
  EXPECT_FALSE(state_.eyesClosed);
}

}  // namespace
