// The held gaze block's life, for every reader of it (the gaze link, gaze-validate): take it, load
// and judge one sample, check now and then that it is still the block under the name, let it go.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "core/gaze_block_layout.h"
#include "core/gaze_overlay_app.h"
#include "core/vec3.h"
#include "platform/shared_memory.h"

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
inline bool gazeBlockAttemptDue(const GazeBlockHold& hold, std::int64_t nowNs,
                                std::int64_t& lastAttemptNs,
                                std::int64_t intervalNs = kGazeRetryIntervalNs);

// Whether the block held is no longer the one under the name, or shrank. System calls.
bool heldGazeBlockReplaced(const GazeBlockHold& hold);

// Loads the block's sample and judges it at `nowNs` (monotonic ns, the reader's clock read) as
// the program does: the valid word first (the producer stores it last), then the mark and the
// direction, each once, from the view itself; refused when the block shrank under the loads, when
// marked and its time is further than `maxAgeNs` from `nowNs` either way (a time ahead by more is
// not on the shared clock) or its counter stood still for longer than that (with the heartbeat
// flag instead: its heartbeat further than that, however long the sample has stayed), and when a
// component is not finite. Loads only, except right after the guard handed on another's SIGBUS.
inline GazeBlockSample loadGazeBlockSample(GazeBlockHold& hold, std::int64_t nowNs,
                                           std::int64_t maxAgeNs);

// Why a sample was not used, as a line can say it: "the sample was withdrawn (valid is not 1)".
const char* gazeSampleStateText(GazeSampleState state);

// What platform::queryBlock found at the block's name, as the words that follow the block's name
// in a line: "is not there", "belongs to another user, user 1001 (alice): gaze-overlay does not
// use it", and so on, naming the owner where the query did.
std::string gazeBlockStatusWords(platform::BlockStatus status, const platform::BlockOwner& owner);

// The attempt's schedule and the load run on every pass of the program: defined here, so that they
// are compiled into the pass itself.

namespace held_block_detail {

// Whether `aNs` and `bNs` are at most `limitNs` apart, for any two values: the difference of the
// larger and the smaller fits an unsigned 64-bit word exactly.
inline bool withinNs(std::int64_t aNs, std::int64_t bNs, std::int64_t limitNs) {
  const auto a = static_cast<std::uint64_t>(aNs);
  const auto b = static_cast<std::uint64_t>(bNs);
  return (aNs >= bNs ? a - b : b - a) <= static_cast<std::uint64_t>(limitNs);
}

// Judges a marked sample: its counter moved lately, and its time near now. Called only for a
// sample that is otherwise taken, so that the counter's watch follows the samples seen.
inline GazeSampleState markedSampleState(GazeCounterWatch& watch, std::uint64_t counter,
                                         std::int64_t sampleTimeNs, std::int64_t nowNs,
                                         std::int64_t maxAgeNs) {
  if (!watch.seen || counter != watch.counter) {
    watch = GazeCounterWatch{true, counter, nowNs};
  } else if (!withinNs(nowNs, watch.movedNs, maxAgeNs)) {
    // the producer stopped counting: dead, hung or paused without withdrawing
    return GazeSampleState::kCounterStopped;
  }
  return withinNs(sampleTimeNs, nowNs, maxAgeNs) ? GazeSampleState::kUsable
                                                 : GazeSampleState::kOffClock;
}

}  // namespace held_block_detail

inline bool gazeBlockAttemptDue(const GazeBlockHold& hold, std::int64_t nowNs,
                                std::int64_t& lastAttemptNs, std::int64_t intervalNs) {
  const bool held = gazeBlockHeld(hold);
  if (held && platform::viewFaulted(hold.view)) {
    return true;  // the block shrank under the view and now reads as zeros
  }
  if (nowNs - lastAttemptNs < intervalNs) {
    return false;
  }
  if (held) {
    // A producer that restarts removes its block and makes a new one under the same name; the
    // old one, held here, would repeat its last sample for ever. Checked on the retry's schedule,
    // so that all other passes make no system call.
    lastAttemptNs = nowNs;
    return heldGazeBlockReplaced(hold);
  }
  return true;
}

inline GazeBlockSample loadGazeBlockSample(GazeBlockHold& hold, std::int64_t nowNs,
                                           std::int64_t maxAgeNs) {
  // The producer writes at any time: each field is loaded once, in this order, from the view
  // itself, and a sample that mixes two of its writes is used as read. The valid word comes
  // first: the producer stores it last, after the mark's counter and times.
  GazeBlockSample sample;
  const volatile GazeBlock* block = hold.view;
  if (block == nullptr) {
    return sample;
  }
  if (block->valid != GAZE_BLOCK_VALID) {
    sample.state = GazeSampleState::kWithdrawn;
    return sample;
  }
  sample.marked = block->mark.magic == GAZE_BLOCK_MARK_MAGIC;
  if (sample.marked) {
    sample.heartbeat = (block->mark.flags & GAZE_BLOCK_MARK_HEARTBEAT) != 0;
    sample.counter = block->mark.sampleCounter;
    sample.sampleTimeNs = block->mark.sampleTimeNs;
    if (sample.heartbeat) {
      sample.heartbeatNs = block->heartbeatNs;
    }
  }
  sample.direction = Vec3{block->gazeDir.x, block->gazeDir.y, block->gazeDir.z};
  if (platform::viewFaulted(hold.view)) {
    // some of the loads read the zeros that replaced a shrunk block
    sample.state = GazeSampleState::kFaulted;
    return sample;
  }
  if (sample.heartbeat) {
    // A live producer's unchanged sample stays, and a dead one's heartbeat ages like a time.
    if (!held_block_detail::withinNs(sample.heartbeatNs, nowNs, maxAgeNs)) {
      sample.state = GazeSampleState::kHeartbeatStopped;
      return sample;
    }
  } else if (sample.marked) {
    sample.state = held_block_detail::markedSampleState(hold.counter, sample.counter,
                                                        sample.sampleTimeNs, nowNs, maxAgeNs);
    if (sample.state != GazeSampleState::kUsable) {
      return sample;
    }
  }
  // Another process's bytes: a NaN or an infinity would reach the runtime as a transform.
  const Vec3& d = sample.direction;
  sample.state = std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)
                     ? GazeSampleState::kUsable
                     : GazeSampleState::kNotFinite;
  return sample;
}
