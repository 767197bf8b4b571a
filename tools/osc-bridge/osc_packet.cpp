// Decoding OSC packets for the bridge with oscpack, whose readers check every size, padding and
// type tag against the packet and throw on anything that does not fit.
#include "osc_packet.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "gaze_block_writer.h"
#include "osc_gaze.h"

namespace {

// What a packet does to the block, gathered before anything is written, so that a packet refused
// half-way changes nothing.
struct PacketEffect {
  std::optional<Vec3> direction;    // the last eye-look direction in the packet
  std::optional<float> eyesClosed;  // the last eyes-closed amount
  std::uint64_t samples = 0;
};

// Thrown for one of our addresses with arguments that do not fit it.
struct BadArguments {};

// The numeric arguments of a message; non-numeric ones make it unreadable for us.
bool numericArguments(const osc::ReceivedMessage& message,
                      std::array<double, kMaxGazeArguments>& values, std::size_t& count) {
  count = 0;
  for (auto it = message.ArgumentsBegin(); it != message.ArgumentsEnd(); ++it) {
    if (count == values.size()) {
      return false;
    }
    if (it->IsFloat()) {
      values[count++] = it->AsFloat();
    } else if (it->IsDouble()) {
      values[count++] = it->AsDouble();
    } else if (it->IsInt32()) {
      values[count++] = static_cast<double>(it->AsInt32());
    } else {
      return false;
    }
  }
  return true;
}

// Where the padded string at `at` ends, found the way oscpack finds it (it looks only at the last
// byte of each 4-byte word, so non-zero padding passes); 0 when it is not terminated before `size`.
std::size_t paddedStringEnd(const char* contents, std::size_t at, std::size_t size) {
  if (at >= size) {
    return 0;
  }
  if (contents[at] == '\0') {
    return at + 4;
  }
  std::size_t p = at + 3;
  while (p < size - 1 && contents[p] != '\0') {
    p += 4;
  }
  return p < size && contents[p] == '\0' ? p + 1 : 0;
}

// Whether the message at `contents` declares a blob argument. oscpack 1.1.0 does not refuse a blob
// whose size runs past the message (its checks lack the throw) and then reads past the packet, so
// no message with a blob reaches it. None of ours carries one.
bool declaresBlob(const char* contents, std::size_t size) {
  const std::size_t tagsAt = paddedStringEnd(contents, 0, size);
  if (tagsAt == 0 || tagsAt >= size || contents[tagsAt] != ',') {
    return false;  // oscpack refuses it, or reads no type tags
  }
  const std::size_t tagsEnd = paddedStringEnd(contents, tagsAt, size);
  if (tagsEnd == 0) {
    return false;
  }
  // oscpack reads the tags up to their first NUL.
  for (std::size_t i = tagsAt + 1; i < tagsEnd && contents[i] != '\0'; ++i) {
    if (contents[i] == 'b') {
      return true;
    }
  }
  return false;
}

void takeMessage(const osc::ReceivedMessage& message, PacketEffect& effect) {
  // A numeric address pattern (an oscpack extension) is never one of ours.
  if (message.AddressPatternIsUInt32() || !isGazeAddress(message.AddressPattern())) {
    return;
  }
  std::array<double, kMaxGazeArguments> values{};
  std::size_t count = 0;
  if (!numericArguments(message, values, count)) {
    throw BadArguments{};
  }
  const std::optional<OscGazeInput> input =
      decodeGazeMessage(message.AddressPattern(), std::span<const double>(values.data(), count));
  if (!input) {
    throw BadArguments{};
  }
  if (input->kind == OscGazeInput::Kind::kEyesClosed) {
    effect.eyesClosed = input->eyesClosed;
  } else {
    effect.direction = input->direction;
    ++effect.samples;
  }
}

// Takes the message at `contents` unless it declares a blob: then it is refused when the address
// is ours and skipped when not. `read` makes oscpack's reader of it.
template <typename Read>
void takeElementMessage(const char* contents, std::size_t size, PacketEffect& effect, Read read) {
  if (declaresBlob(contents, size)) {
    if (isGazeAddress(contents)) {
      throw BadArguments{};
    }
    return;
  }
  takeMessage(read(), effect);
}

void takeBundle(const osc::ReceivedBundle& bundle, PacketEffect& effect, int depth) {
  if (depth > kMaxBundleDepth) {
    throw osc::MalformedBundleException("bundles nested too deep");
  }
  for (auto it = bundle.ElementsBegin(); it != bundle.ElementsEnd(); ++it) {
    if (it->IsBundle()) {
      takeBundle(osc::ReceivedBundle(*it), effect, depth + 1);
    } else {
      takeElementMessage(it->Contents(), static_cast<std::size_t>(it->Size()), effect,
                         [&] { return osc::ReceivedMessage(*it); });
    }
  }
}

void writeBlock(BridgeState& state, bool valid, std::int64_t nowNs) {
  writeGazeSample(state.blockView, state.lastDirection, valid ? 1 : 0, nowNs);
  state.valid = valid;
}

}  // namespace

bool handleOscPacket(BridgeState& state, const void* data, std::size_t size, std::int64_t nowNs) {
  ++state.counts.packets;
  PacketEffect effect;
  try {
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      throw osc::MalformedPacketException("packet size");
    }
    const osc::ReceivedPacket packet(static_cast<const char*>(data),
                                     static_cast<osc::osc_bundle_element_size_t>(size));
    if (packet.IsBundle()) {
      takeBundle(osc::ReceivedBundle(packet), effect, 1);
    } else {
      takeElementMessage(packet.Contents(), size, effect,
                         [&] { return osc::ReceivedMessage(packet); });
    }
  } catch (const osc::Exception&) {
    ++state.counts.refused;
    return false;
  } catch (const BadArguments&) {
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
