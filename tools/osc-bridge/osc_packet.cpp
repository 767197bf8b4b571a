// One received packet to the block: the reader checks it, the eye-look messages are gathered,
// and the block is written only when the whole packet was taken.
#include "tools/osc-bridge/osc_packet.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "producer/gaze_block_writer.h"
#include "tools/osc-bridge/osc_gaze.h"
#include "tools/osc-bridge/osc_reader.h"

namespace {

constexpr unsigned kEyeLookValues = kLeftEyeX | kLeftEyeY | kRightEyeX | kRightEyeY;
constexpr unsigned kEyeLidValues = kLeftEyeLid | kRightEyeLid;

// What a packet does to the block, gathered before anything is written, so that a packet refused
// half-way changes nothing.
struct PacketEffect {
  bool eyeMessage = false;          // a message of one of our addresses came
  std::optional<Vec3> direction;    // the last direction in the packet, sent or from the eyes
  std::optional<float> eyesClosed;  // the last eyes-closed amount
  EyeValues eyes;                   // the per-eye values with the packet's applied
  bool eyeLookChanged = false;      // a per-eye x or y differs from before
  std::uint64_t samples = 0;
};

// Applies a per-eye value; whether it changed one the bridge held.
bool takeEyeValue(EyeValues& eyes, unsigned bits, float value) {
  bool changed = false;
  for (unsigned rest = bits; rest != 0; rest &= rest - 1) {
    const unsigned bit = rest & (~rest + 1);
    float& held = eyes.values[std::countr_zero(bit)];
    changed = changed || (eyes.seen & bit) == 0 || held != value;
    held = value;
    eyes.seen |= bit;
  }
  return changed;
}

// Gathers one message; false (the packet refused) for one of our addresses whose arguments do
// not fit it. Other addresses are ignored.
bool takeMessage(void* context, const OscMessageView& message) {
  const GazeAddressRule* rule = findGazeAddress(message.address);
  if (rule == nullptr) {
    return true;
  }
  std::array<double, kMaxGazeArguments> values{};
  std::size_t count = 0;
  if (!oscNumericArguments(message, values, count)) {
    return false;
  }
  const std::optional<OscGazeInput> input =
      decodeGazeMessage(*rule, std::span<const double>(values.data(), count));
  if (!input) {
    return false;
  }
  auto& effect = *static_cast<PacketEffect*>(context);
  effect.eyeMessage = true;
  switch (input->kind) {
    case OscGazeInput::Kind::kEyesClosed:
      effect.eyesClosed = input->eyesClosed;
      break;
    case OscGazeInput::Kind::kDirection:
      effect.direction = input->direction;
      ++effect.samples;
      break;
    case OscGazeInput::Kind::kEyeValue:
      if (takeEyeValue(effect.eyes, input->eyeValues, input->eyeValue) &&
          (input->eyeValues & kEyeLookValues) != 0) {
        if (const std::optional<Vec3> fromEyes =
                eyeValuesDirection(effect.eyes.values, effect.eyes.seen)) {
          effect.direction = fromEyes;
          effect.eyeLookChanged = true;
        }
      }
      break;
  }
  return true;
}

// Whether every lid received is at or below the openness that counts as closed.
bool lidsClosed(const EyeValues& eyes, float closedThreshold) {
  const unsigned lids = eyes.seen & kEyeLidValues;
  if (lids == 0) {
    return false;
  }
  for (unsigned rest = lids; rest != 0; rest &= rest - 1) {
    // As a closed amount, so that a lid of exactly 1 minus the threshold is closed.
    if (1.0f - eyes.values[std::countr_zero(rest)] < closedThreshold) {
      return false;
    }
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
  state.heartbeatNs = nowNs;
}

std::int64_t eyeSilenceNs(const BridgeSettings& settings) {
  return std::max(settings.eyeSilenceNs, settings.timeoutNs);
}

}  // namespace

bool handleOscPacket(BridgeState& state, const void* data, std::size_t size, std::int64_t nowNs) {
  ++state.counts.packets;
  PacketEffect effect;
  effect.eyes = state.eyes;
  if (!readOscPacket({static_cast<const unsigned char*>(data), size}, takeMessage, &effect)) {
    ++state.counts.refused;
    return false;
  }

  const bool wasClosed = state.eyesClosed || state.lidsClosed;
  state.lastPacketNs = nowNs;
  if (effect.eyeMessage) {
    state.lastEyeNs = nowNs;
  }
  state.eyes = effect.eyes;
  state.counts.samples += effect.samples + (effect.eyeLookChanged ? 1 : 0);
  if (effect.eyesClosed) {
    state.eyesClosed = *effect.eyesClosed >= state.settings.closedThreshold;
  }
  state.lidsClosed = lidsClosed(state.eyes, state.settings.closedThreshold);
  const bool closed = state.eyesClosed || state.lidsClosed;
  if (effect.direction) {
    state.lastDirection = *effect.direction;
    state.haveDirection = true;
    writeBlock(state, !closed, nowNs);
  } else if (closed && state.valid) {
    writeBlock(state, false, nowNs);
  } else if (wasClosed && !closed && state.haveDirection && !state.valid) {
    // Eyes opened on a gaze that a send-on-change sender will not repeat: show it again.
    writeBlock(state, true, nowNs);
  } else {
    checkGazeTimeout(state, nowNs);  // the heartbeat, when it is due
  }
  return true;
}

void checkGazeTimeout(BridgeState& state, std::int64_t nowNs) {
  if (!state.haveDirection) {
    return;
  }
  if (nowNs - state.lastPacketNs >= state.settings.timeoutNs ||
      nowNs - state.lastEyeNs >= eyeSilenceNs(state.settings)) {
    // The sender is gone, or its tracker is: what it said last is not its gaze any more.
    if (state.valid) {
      writeBlock(state, false, nowNs);
    }
    state.haveDirection = false;
    state.eyes = EyeValues{};
    state.lidsClosed = false;
    return;
  }
  if (state.valid && nowNs - state.heartbeatNs >= kHeartbeatRefreshNs) {
    refreshGazeHeartbeat(state.blockView, nowNs);
    state.heartbeatNs = nowNs;
  }
}

std::optional<std::int64_t> gazeTimeoutDueNs(const BridgeState& state) {
  if (!state.haveDirection) {
    return std::nullopt;
  }
  std::int64_t dueNs = std::min(state.lastPacketNs + state.settings.timeoutNs,
                                state.lastEyeNs + eyeSilenceNs(state.settings));
  if (state.valid) {
    dueNs = std::min(dueNs, state.heartbeatNs + kHeartbeatRefreshNs);
  }
  return dueNs;
}
