// The held gaze block's life, for every reader of it (the gaze link, gaze-validate): take it, load
// and judge one sample, check now and then that it is still the block under the name, let it go.
#pragma once

#include <cstdint>

#include "gaze_overlay_app.h"
#include "shared_memory.h"
#include "vec3.h"

// How long a reader waits between attempts to take a missing block, and between checks that the
// block it holds is still the one under the name.
inline constexpr std::int64_t kGazeRetryIntervalNs = 5'000'000'000;

// What a load of the block found: a sample to use, or why there was none.
enum class GazeSampleState : std::uint8_t {
  kUsable,
  kNoBlock,           // no block held
  kWithdrawn,         // its valid word is not 1
  kFaulted,           // the block shrank under the read
  kCounterStopped,    // marked, and its counter has not moved for longer than the limit
  kOffClock,          // marked, and its time further from now than the limit either way
  kNotFinite,         // a component is a NaN or an infinity
  kHeartbeatStopped,  // marked with the heartbeat, and it further from now than the limit
};
inline constexpr int kGazeSampleStates = 8;

// One load of the block. The fields are those read, whatever the state.
struct GazeBlockSample {
  GazeSampleState state = GazeSampleState::kNoBlock;
  bool marked = false;               // the freshness mark's magic word was there
  std::uint64_t counter = 0;         // the mark's, when marked
  std::int64_t sampleTimeNs = 0;     // the mark's, when marked
  bool heartbeat = false;            // marked with the heartbeat flag: judged by heartbeatNs
  std::int64_t heartbeatNs = 0;      // the producer's heartbeat, when it keeps one
  Vec3 direction{0.0f, 0.0f, 0.0f};  // as stored, not normalised
};

// Whether a block is held: a handle and a view.
inline bool gazeBlockHeld(const GazeBlockHold& hold) {
  return hold.handle != platform::kNoMapping && hold.view != nullptr;
}

// Lets go of what `hold` holds, then opens and maps the block and forgets the counter's watch.
// True when a block is held afterwards. A block refused for its owner (another user than this
// one and root) is described in `*refusedOwner` when given. System calls.
bool takeGazeBlock(GazeBlockHold& hold, platform::BlockOwner* refusedOwner = nullptr);

// Unmaps the view, then closes the handle, each only if set, and sets each to none.
void releaseGazeBlock(GazeBlockHold& hold);

// Whether the reader should try to take the block now (takeGazeBlock): at once when the held
// view faulted (a shrunk block reads as zeros from then on); otherwise once `intervalNs` has passed
// since `lastAttemptNs`, when no block is held, or when the one held is no longer the one under
// the name or shrank. Restamps `lastAttemptNs` whenever it checks a held block; the caller
// restamps it when it makes the attempt. System calls only on the check of a held block.
bool gazeBlockAttemptDue(const GazeBlockHold& hold, std::int64_t nowNs, std::int64_t& lastAttemptNs,
                         std::int64_t intervalNs = kGazeRetryIntervalNs);

// Loads the block's sample and judges it at `nowNs` (monotonic ns, the reader's clock read) as
// the program does: the valid word first (the producer stores it last), then the mark and the
// direction, each once, from the view itself; refused when the block shrank under the loads, when
// marked and its time is further than `maxAgeNs` from `nowNs` either way (a time ahead by more is
// not on the shared clock) or its counter stood still for longer than that (with the heartbeat
// flag instead: its heartbeat further than that, however long the sample has stayed), and when a
// component is not finite. Loads only, except right after the guard handed on another's SIGBUS.
GazeBlockSample loadGazeBlockSample(GazeBlockHold& hold, std::int64_t nowNs, std::int64_t maxAgeNs);

// Why a sample was not used, as a line can say it: "the sample was withdrawn (valid is not 1)".
const char* gazeSampleStateText(GazeSampleState state);
