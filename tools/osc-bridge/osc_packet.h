// The bridge's handling of one OSC packet: decode it (messages and bundles), turn the eye-look
// messages into block writes, and keep the counts the status line shows. No I/O of its own: the
// block is any 64 bytes laid out as the gaze block, so tests, the fuzzer and the benchmark hand it
// plain memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osc_gaze.h"
#include "vec3.h"

// From the command line (its defaults are the options').
struct BridgeSettings {
  float closedThreshold = 0.0f;  // EyesClosedAmount at or above this withdraws the sample
  std::int64_t timeoutNs = 0;    // no eye-look message for this long withdraws it
};

// Counts since the start; the status line takes differences.
struct BridgeCounts {
  std::uint64_t packets = 0;  // every packet received, refused or not
  std::uint64_t samples = 0;  // eye-look messages that gave a direction
  std::uint64_t refused = 0;  // packets not taken: malformed, or one of ours with bad arguments
};

// The latest per-eye values of the avatar-parameter senders, which send each one only when it
// changed.
struct EyeValues {
  float values[kEyeValueCount] = {};  // indexed by the bit position of EyeValueBit
  unsigned seen = 0;                  // EyeValueBit of the values received
};

struct BridgeState {
  void* blockView = nullptr;  // the gaze block the samples go to
  BridgeSettings settings;
  BridgeCounts counts;
  EyeValues eyes;
  bool eyesClosed = false;      // by the last EyesClosedAmount
  bool lidsClosed = false;      // by the per-eye lids
  bool valid = false;           // what the block's valid word says now
  bool haveDirection = false;   // lastDirection is a gaze that may be shown again
  Vec3 lastDirection{};         // the last direction written, block axes
  std::int64_t lastLookNs = 0;  // when the last eye-look message came
};

// Handles one received packet at `nowNs`. A packet that is malformed anywhere, or holds one of
// our addresses with bad arguments, is counted as refused and changes nothing; otherwise its
// messages take effect in order and the block gets the result: one sample when a direction came
// or a per-eye x or y changed, the sample withdrawn when the eyes closed and shown again when they
// open. Unknown addresses are ignored.
// Returns whether the packet was taken.
bool handleOscPacket(BridgeState& state, const void* data, std::size_t size, std::int64_t nowNs);

// Withdraws the sample when no eye-look message has come for the timeout.
void checkGazeTimeout(BridgeState& state, std::int64_t nowNs);
