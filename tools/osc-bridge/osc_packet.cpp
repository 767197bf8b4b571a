// One received packet to the block: the reader checks it, the eye-look messages are gathered,
// and the block is written only when the whole packet was taken.
#include "osc_packet.h"

#include <array>
#include <optional>

#include "gaze_block_writer.h"
#include "osc_gaze.h"
#include "osc_reader.h"

namespace {

// What a packet does to the block, gathered before anything is written, so that a packet refused
// half-way changes nothing.
struct PacketEffect {
  std::optional<Vec3> direction;    // the last eye-look direction in the packet
  std::optional<float> eyesClosed;  // the last eyes-closed amount
  std::uint64_t samples = 0;
};

// Gathers one message; false (the packet refused) for one of our addresses whose arguments do
// not fit it. Other addresses are ignored.
bool takeMessage(void* context, const OscMessageView& message) {
  if (!isGazeAddress(message.address)) {
    return true;
  }
  std::array<double, kMaxGazeArguments> values{};
  std::size_t count = 0;
  if (!oscNumericArguments(message, values, count)) {
    return false;
  }
  const std::optional<OscGazeInput> input =
      decodeGazeMessage(message.address, std::span<const double>(values.data(), count));
  if (!input) {
    return false;
  }
  auto& effect = *static_cast<PacketEffect*>(context);
  if (input->kind == OscGazeInput::Kind::kEyesClosed) {
    effect.eyesClosed = input->eyesClosed;
  } else {
    effect.direction = input->direction;
    ++effect.samples;
  }
  return true;
}

void writeBlock(BridgeState& state, bool valid, std::int64_t nowNs) {
  Vec3 written = state.lastDirection;
  if (state.correction) {
    const GazeBlockDirection d = gazeCorrectDirection(
        &*state.correction, GazeBlockDirection{written.x, written.y, written.z});
    written = Vec3{d.x, d.y, d.z};
  }
  writeGazeSample(state.blockView, written, valid ? 1 : 0, nowNs);
  state.valid = valid;
}

}  // namespace

bool handleOscPacket(BridgeState& state, const void* data, std::size_t size, std::int64_t nowNs) {
  ++state.counts.packets;
  PacketEffect effect;
  if (!readOscPacket({static_cast<const unsigned char*>(data), size}, takeMessage, &effect)) {
    ++state.counts.refused;
    return false;
  }

  state.counts.samples += effect.samples;
  if (effect.eyesClosed) {
    state.eyesClosed = *effect.eyesClosed >= state.settings.closedThreshold;
  }
  if (effect.direction) {
    state.lastDirection = *effect.direction;
    state.lastLookNs = nowNs;
    writeBlock(state, !state.eyesClosed, nowNs);
  } else if (state.eyesClosed && state.valid) {
    writeBlock(state, false, nowNs);
  }
  return true;
}

void checkGazeTimeout(BridgeState& state, std::int64_t nowNs) {
  if (state.valid && nowNs - state.lastLookNs >= state.settings.timeoutNs) {
    writeBlock(state, false, nowNs);
  }
}
