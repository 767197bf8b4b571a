// The bridge's handling of one OSC packet: decode it (messages and bundles), turn the eye-look
// messages into block writes, and keep the counts the status line shows. No I/O of its own: the
// block is any 64 bytes laid out as the gaze block, so tests, the fuzzer and the benchmark hand it
// plain memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/vec3.h"
#include "gaze_overlay/gaze_correction.h"
#include "tools/osc-bridge/osc_gaze.h"

// How long a hub may send no eye value at all, while its other packets keep coming, before its
// gaze is taken for lost: far beyond a fixation, whose tracker values still jitter.
inline constexpr std::int64_t kEyeSilenceNs = 30'000'000'000;
// How often the heartbeat is refreshed while a sample holds: half the longest gap the block's
// contract allows, so that a late wake-up still keeps it.
inline constexpr std::int64_t kHeartbeatRefreshNs = 50'000'000;

// From the command line (its defaults are the options').
struct BridgeSettings {
  float closedThreshold = 0.0f;  // EyesClosedAmount at or above this withdraws the sample
  std::int64_t timeoutNs = 0;    // no packet at all for this long withdraws it
  // No eye value for this long (or the timeout, when that is longer) withdraws it too.
  std::int64_t eyeSilenceNs = kEyeSilenceNs;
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
  bool eyesClosed = false;        // by the last EyesClosedAmount
  bool lidsClosed = false;        // by the per-eye lids
  bool valid = false;             // what the block's valid word says now
  bool haveDirection = false;     // lastDirection is a gaze that may be shown again
  Vec3 lastDirection{};           // the last direction written, block axes
  std::int64_t lastPacketNs = 0;  // when the last packet was taken: the sender is alive
  std::int64_t lastEyeNs = 0;     // when the last message of one of our addresses came
  std::int64_t heartbeatNs = 0;   // when the block's heartbeat was last written
  // The wearer's correction: the block gets lastDirection corrected, lastDirection stays as sent.
  std::optional<GazeCorrection> correction;
};

// Handles one received packet at `nowNs`. A packet that is malformed anywhere, or holds one of
// our addresses with bad arguments, is counted as refused and changes nothing; otherwise its
// messages take effect in order and the block gets the result: one sample when a direction came
// or a per-eye x or y changed, the sample withdrawn when the eyes closed and shown again when they
// open. Unknown addresses are ignored.
// Returns whether the packet was taken.
bool handleOscPacket(BridgeState& state, const void* data, std::size_t size, std::int64_t nowNs);

// Withdraws the sample, and forgets the gaze and the per-eye values, when no packet has come for
// the timeout or no eye value for the eye silence; while the sample holds, refreshes the block's
// heartbeat when it is due, so that readers keep a steady gaze of a live sender.
void checkGazeTimeout(BridgeState& state, std::int64_t nowNs);

// When checkGazeTimeout next has something to do: nothing while there is no gaze to hold.
std::optional<std::int64_t> gazeTimeoutDueNs(const BridgeState& state);
