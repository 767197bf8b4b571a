// The held gaze block's life and the judgement of its samples, shared by every reader of it.
#include "held_block.h"

#include <cmath>

#include "gaze_block_layout.h"
#include "log_file.h"

namespace {

// Whether `aNs` and `bNs` are at most `limitNs` apart, for any two values: the difference of the
// larger and the smaller fits an unsigned 64-bit word exactly.
bool withinNs(std::int64_t aNs, std::int64_t bNs, std::int64_t limitNs) {
  const auto a = static_cast<std::uint64_t>(aNs);
  const auto b = static_cast<std::uint64_t>(bNs);
  return (aNs >= bNs ? a - b : b - a) <= static_cast<std::uint64_t>(limitNs);
}

// Judges a marked sample: its counter moved lately, and its time near now. Called only for a
// sample that is otherwise taken, so that the counter's watch follows the samples seen.
GazeSampleState markedSampleState(GazeCounterWatch& watch, std::uint64_t counter,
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

}  // namespace

bool takeGazeBlock(GazeBlockHold& hold, platform::BlockOwner* refusedOwner) {
  releaseGazeBlock(hold);
  hold.counter = GazeCounterWatch{};  // a counter of another block says nothing of this one
  hold.handle = platform::openMappingReadOnly(kGazeBlockName, refusedOwner);
  if (hold.handle == platform::kNoMapping) {
    return false;
  }
  hold.view =
      static_cast<const GazeBlock*>(platform::mapViewReadOnly(hold.handle, kGazeBlockBytes));
  if (hold.view == nullptr) {
    platform::closeMapping(hold.handle);
    hold.handle = platform::kNoMapping;
    return false;
  }
  // For the log alone: the one who wrote the block is the first thing asked when the gaze is wrong.
  if (platform::BlockOwner owner;
      platform::logKept() && platform::describeMappingOwner(hold.handle, owner)) {
    platform::writeLogLine("Gaze block " GAZE_BLOCK_NAME " taken, owned by ", owner.text);
  }
  return true;
}

void releaseGazeBlock(GazeBlockHold& hold) {
  if (hold.view != nullptr) {
    platform::unmapView(hold.view, kGazeBlockBytes);
    hold.view = nullptr;
  }
  if (hold.handle != platform::kNoMapping) {
    platform::closeMapping(hold.handle);
    hold.handle = platform::kNoMapping;
  }
}

bool gazeBlockAttemptDue(const GazeBlockHold& hold, std::int64_t nowNs, std::int64_t& lastAttemptNs,
                         std::int64_t intervalNs) {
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
    return !platform::mappingStillCurrent(hold.handle, kGazeBlockName, kGazeBlockBytes);
  }
  return true;
}

GazeBlockSample loadGazeBlockSample(GazeBlockHold& hold, std::int64_t nowNs,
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
    if (!withinNs(sample.heartbeatNs, nowNs, maxAgeNs)) {
      sample.state = GazeSampleState::kHeartbeatStopped;
      return sample;
    }
  } else if (sample.marked) {
    sample.state =
        markedSampleState(hold.counter, sample.counter, sample.sampleTimeNs, nowNs, maxAgeNs);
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

const char* gazeSampleStateText(GazeSampleState state) {
  switch (state) {
    case GazeSampleState::kUsable:
      return "a usable sample";
    case GazeSampleState::kNoBlock:
      return "no block was held";
    case GazeSampleState::kWithdrawn:
      return "the sample was withdrawn (valid is not 1)";
    case GazeSampleState::kFaulted:
      return "the block shrank under the read";
    case GazeSampleState::kCounterStopped:
      return "the freshness mark's counter stopped moving";
    case GazeSampleState::kOffClock:
      return "the freshness mark's time was too far from the clock (stale, or not the shared "
             "clock)";
    case GazeSampleState::kNotFinite:
      return "the direction held a NaN or an infinity";
    case GazeSampleState::kHeartbeatStopped:
      return "the producer's heartbeat stopped (or is not on the shared clock)";
  }
  return "";
}
