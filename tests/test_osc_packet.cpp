// The bridge's address table and packet handler on a plain 64-byte block: what each address
// writes, the worked example of the convention, validity (blink, timeout), and packets refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "core/gaze_block_layout.h"
#include "platform/units.h"
#include "tests/support/osc_packets.h"
#include "tools/osc-bridge/osc_gaze.h"
#include "tools/osc-bridge/osc_packet.h"
#include "tools/osc-bridge/osc_reader.h"

namespace {

constexpr std::int64_t kMs = platform::kNsPerMs;

class OscPacketTest : public ::testing::Test {
 protected:
  OscPacketTest() {
    state_.blockView = &block_;
    state_.settings = {0.8f, 500 * kMs};
  }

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
  // Another application's arguments of every type are read past, checked, and left alone.
  OscBytes others = {'t', 'e', 'x', 't', 0, 0, 0, 0, 0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e', 0, 0, 0};
  others.insert(others.end(), {0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1, 0x3f, 0x80, 0, 0});
  ASSERT_TRUE(handle(oscBundle({oscRawMessage("/avatar/parameters/X", "sbhTFNI[i]f", others),
                                oscMessage("/tracking/eye/CenterVec", {1.0f, 0.0f, 0.0f})})));
  expectDirection(direction(), {1.0f, 0.0f, 0.0f}, 1e-6f);
  EXPECT_EQ(state_.counts.refused, 0u);
}

OscBytes bigEndian(std::uint32_t value) {
  return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
          static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

OscBytes operator+(OscBytes a, const OscBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The reader on hostile bytes: every size a sender can lie with, in bundles and in blobs, and
// every string that does not end where it should. Each one is refused whole, quickly (an endless
// walk would hang this test), and nothing of a good message before it takes effect.
TEST_F(OscPacketTest, HostilePacketsAreRefusedWhole) {
  const OscBytes look = oscMessage("/tracking/eye/CenterVec", {1.0f, 0.0f, 0.0f});
  const OscBytes header = oscBundle({});  // "#bundle", then the time tag
  const auto element = [](std::uint32_t size, const OscBytes& bytes) {
    return bigEndian(size) + bytes;
  };
  const auto blob = [](std::uint32_t size, OscBytes bytes) {
    return oscRawMessage("/avatar/image", "b", bigEndian(size) + bytes);
  };
  OscBytes deep = look;
  for (int depth = 0; depth < kMaxBundleDepth; ++depth) deep = oscBundle({deep});
  ASSERT_TRUE(handle(deep));  // as deep as is taken
  ASSERT_TRUE(handle(oscRawMessage(
      "/avatar/x", std::string(kMaxArrayDepth, '[') + "i" + std::string(kMaxArrayDepth, ']'),
      OscBytes(4, 0))));
  block_ = GazeBlock{};
  state_.counts = {};

  struct Case {
    const char* what;
    OscBytes packet;
  };
  const Case cases[] = {
      // The 20 bytes that once sent a decoder's walk round for ever: the size plus 4 wraps to 0.
      {"element size 0xfffffffc", OscBytes(header.begin(), header.end()) + bigEndian(0xfffffffc)},
      {"element size negative", header + element(0x80000000, look)},
      {"element size -1", header + element(0xffffffff, look)},
      {"element size zero", header + element(0, {}) + element(look.size(), look)},
      {"element size unaligned", header + element(look.size() - 2, look)},
      {"element size past the end", header + element(look.size() + 4, look)},
      {"element size cut", header + OscBytes{0, 0}},
      {"element that is no message", header + element(4, {'a', 'b', 'c', 0})},
      {"one bundle too deep", oscBundle({deep})},
      {"bundle header cut", OscBytes(header.begin(), header.begin() + 12)},
      {"bundle misnamed", OscBytes{'#', 'b', 'u', 'n', 'd', 'l', 'x', 0} + OscBytes(8, 0)},
      {"blob size negative", blob(0xfffffffc, OscBytes(4, 0))},
      {"blob size past the end", blob(0x7ffffff0, OscBytes(4, 0))},
      {"blob padding cut", blob(5, {'a', 'b', 'c', 'd', 'e'})},
      {"blob padding not zero", blob(1, {'a', 'b', 0, 0})},
      {"string not terminated", oscRawMessage("/avatar/name", "s", {'a', 'b', 'c', 'd'})},
      {"string padding not zero", OscBytes{'/', 'a', 0, 'x', ',', 0, 0, 0}},
      {"address not terminated", OscBytes{'/', 'a', 'b', 'c'}},
      {"address without a slash", oscMessage("tracking/eye/CenterVec", {1.0f, 0.0f, 0.0f})},
      {"type tags without a comma", OscBytes{'/', 'a', 0, 0, 'f', 0, 0, 0, 0, 0, 0, 0}},
      {"unknown type tag", oscRawMessage("/avatar/x", "q", OscBytes(4, 0))},
      {"array not closed", oscRawMessage("/avatar/x", "[i", OscBytes(4, 0))},
      {"array closed twice", oscRawMessage("/avatar/x", "[i]]", OscBytes(4, 0))},
      {"arrays one too deep",
       oscRawMessage("/avatar/x",
                     std::string(kMaxArrayDepth + 1, '[') + std::string(kMaxArrayDepth + 1, ']'),
                     {})},
      {"16,000 nested arrays",
       oscRawMessage("/avatar/x", std::string(16000, '[') + std::string(16000, ']'), {})},
      {"bytes after the arguments", oscRawMessage("/avatar/x", "i", OscBytes(8, 0))},
      {"a good message, then a bad one", oscBundle({look, blob(0x7ffffff0, {})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(handle(c.packet));
    EXPECT_EQ(valid(), 0);
    EXPECT_EQ(state_.counts.samples, 0u);
  }
  EXPECT_EQ(state_.counts.refused, std::size(cases));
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

// Packets that claim a little more than they hold, each in a heap block of exactly its size, and
// argument lists one longer than the buffer they go to: the reader touches no byte past either
// (the sanitizer build sees a read or write one past the end).
TEST_F(OscPacketTest, ReadsAndWritesOnlyWhatItIsHanded) {
  const auto blob = [](std::uint32_t size, const OscBytes& bytes) {
    return oscRawMessage("/a", "b", bigEndian(size) + bytes);
  };
  const OscBytes shortPackets[] = {
      blob(5, {'a', 'b', 'c', 'd'}),  // its padding would lie 4 bytes past the end
      blob(1, {}),
      oscBundle({blob(7, {'a', 'b', 'c', 'd'})}),
  };
  for (const OscBytes& packet : shortPackets) {
    const auto exact = std::make_unique<unsigned char[]>(packet.size());
    std::memcpy(exact.get(), packet.data(), packet.size());
    EXPECT_FALSE(handleOscPacket(state_, exact.get(), packet.size(), 0));
  }

  // Seven numbers where the longest list of ours is six: at our address and straight to a
  // buffer one shorter than the list.
  const OscBytes seven =
      oscMessage("/tracking/eye/LeftRightVec", {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f});
  EXPECT_FALSE(handle(seven));
  const OscMessageView message{"/x", "fff", {seven.data() + seven.size() - 12, 12}};
  const auto two = std::make_unique<double[]>(2);
  std::size_t count = 0;
  EXPECT_FALSE(oscNumericArguments(message, {two.get(), 2}, count));
  EXPECT_EQ(state_.counts.refused, std::size(shortPackets) + 1);
  EXPECT_EQ(valid(), 0);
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
