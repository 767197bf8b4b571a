// The gaze link: opens and maps the producer's block read-only, retries while it is absent, and
// reads one sample per pass straight from the view.
#include "gaze_link.h"

#include <algorithm>
#include <cmath>

#include "clock.h"
#include "gaze_block.h"
#include "output_lines.h"
#include "shared_memory.h"

namespace {

// The mark's words as loaded in one read.
struct GazeMarkRead {
  std::uint32_t flags = 0;
  std::uint64_t counter = 0;
  std::int64_t sampleTimeNs = 0;
  std::int64_t heartbeatNs = 0;
};

// A direction is divided by its length only when the length is strictly greater than this.
constexpr float kNormaliseMinLength = 1e-6f;

bool isFinite(float x, float y, float z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// Whether `aNs` and `bNs` are at most `limitNs` apart, for any two values: the difference of the
// larger and the smaller fits an unsigned 64-bit word exactly.
bool withinNs(std::int64_t aNs, std::int64_t bNs, std::int64_t limitNs) {
  const auto a = static_cast<std::uint64_t>(aNs);
  const auto b = static_cast<std::uint64_t>(bNs);
  return (aNs >= bNs ? a - b : b - a) <= static_cast<std::uint64_t>(limitNs);
}

// Whether the marked sample is live: with the heartbeat flag, its heartbeat near now (an unchanged
// sample of a live producer stays); without it, its time near now and its counter moved lately.
// Called only for a sample that is otherwise taken, so that the counter's watch follows the samples
// seen.
bool markedSampleLive(GazeOverlayApp& app, const GazeMarkRead& read, std::int64_t nowNs) {
  if ((read.flags & GAZE_BLOCK_MARK_HEARTBEAT) != 0) {
    return withinNs(read.heartbeatNs, nowNs, app.gazeMaxAgeNs);
  }
  const std::uint64_t counter = read.counter;
  GazeCounterWatch& watch = app.gazeCounter;
  if (!watch.seen || counter != watch.counter) {
    watch = GazeCounterWatch{true, counter, nowNs};
  } else if (!withinNs(nowNs, watch.movedNs, app.gazeMaxAgeNs)) {
    return false;  // the producer stopped counting: dead, hung or paused without withdrawing
  }
  return withinNs(read.sampleTimeNs, nowNs, app.gazeMaxAgeNs);
}

// One attempt of the retry: its line, the new stamp whatever the outcome, then the attempt.
void reconnect(GazeOverlayApp& app, std::int64_t& lastConnectAttempt, std::int64_t nowNs) {
  writeOutLine("Attempting to connect to shared memory...");
  lastConnectAttempt = nowNs;
  connectGazeLink(app);
}

}  // namespace

bool connectGazeLink(GazeOverlayApp& app) {
  disconnectGazeLink(app);
  app.gazeCounter = GazeCounterWatch{};  // a counter of another block says nothing of this one
  platform::BlockOwner refusedOwner;
  app.mappingHandle = platform::openMappingReadOnly(kGazeBlockName, &refusedOwner);
  if (app.mappingHandle == platform::kNoMapping) {
    if (refusedOwner.text[0] != '\0' && !app.otherUsersBlockSaid) {
      app.otherUsersBlockSaid = true;
      writeErrLine("Shared memory not used: it belongs to another user, ", refusedOwner.text);
    }
    return false;
  }
  app.gazeView =
      static_cast<const GazeBlock*>(platform::mapViewReadOnly(app.mappingHandle, kGazeBlockBytes));
  if (app.gazeView == nullptr) {
    platform::closeMapping(app.mappingHandle);
    app.mappingHandle = platform::kNoMapping;
    return false;
  }
  app.otherUsersBlockSaid = false;
  writeOutLine("Memory mapped file opened");
  return true;
}

void disconnectGazeLink(GazeOverlayApp& app) {
  if (app.gazeView != nullptr) {
    platform::unmapView(app.gazeView, kGazeBlockBytes);
    app.gazeView = nullptr;
  }
  if (app.mappingHandle != platform::kNoMapping) {
    platform::closeMapping(app.mappingHandle);
    app.mappingHandle = platform::kNoMapping;
  }
}

void retryGazeLink(GazeOverlayApp& app, std::int64_t& lastConnectAttempt) {
  const bool up = app.mappingHandle != platform::kNoMapping && app.gazeView != nullptr;
  if (up && platform::viewFaulted(app.gazeView)) {
    // The block shrank under the view and now reads as zeros: look for the block again at once.
    reconnect(app, lastConnectAttempt, platform::monotonicNowNs());
    return;
  }
  const std::int64_t nowNs = platform::monotonicNowNs();
  if (nowNs - lastConnectAttempt < kGazeRetryIntervalNs) {
    return;
  }
  if (up) {
    // A producer that restarts removes its block and makes a new one under the same name; the
    // old one, held here, would repeat its last sample for ever. Checked on the retry's
    // schedule, so that all other passes make no system call.
    lastConnectAttempt = nowNs;
    if (platform::mappingStillCurrent(app.mappingHandle, kGazeBlockName, kGazeBlockBytes)) {
      return;
    }
  }
  reconnect(app, lastConnectAttempt, nowNs);
}

std::optional<Vec3> readGazeSample(GazeOverlayApp& app, std::int64_t nowNs) {
  // The producer writes at any time: each field is loaded once, in this order, from the view
  // itself, and a sample that mixes two of its writes is used as read. The valid word comes
  // first: the producer stores it last, after the mark's counter and times.
  const volatile GazeBlock* block = app.gazeView;
  if (block == nullptr) {
    return std::nullopt;
  }
  if (block->valid != 1) {
    return std::nullopt;
  }
  const bool marked = block->mark.magic == GAZE_BLOCK_MARK_MAGIC;
  GazeMarkRead mark;
  if (marked) {
    mark.flags = block->mark.flags;
    mark.counter = block->mark.sampleCounter;
    mark.sampleTimeNs = block->mark.sampleTimeNs;
    if ((mark.flags & GAZE_BLOCK_MARK_HEARTBEAT) != 0) {
      mark.heartbeatNs = block->heartbeatNs;
    }
  }
  Vec3 dir{block->gazeDir.x, block->gazeDir.y, block->gazeDir.z};
  if (platform::viewFaulted(app.gazeView)) {
    return std::nullopt;  // some of the loads read the zeros that replaced a shrunk block
  }
  if (marked && !markedSampleLive(app, mark, nowNs)) {
    return std::nullopt;
  }

  // Another process's bytes: a NaN or an infinity would reach the runtime as a transform.
  if (!isFinite(dir.x, dir.y, dir.z)) {
    return std::nullopt;
  }
  float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  if (std::isinf(length)) {
    // The squares overflowed; scaled down by the largest component the direction is the same and
    // its length fits, so a huge but finite direction is not flattened to zero.
    const float largest = std::max({std::fabs(dir.x), std::fabs(dir.y), std::fabs(dir.z)});
    dir = Vec3{dir.x / largest, dir.y / largest, dir.z / largest};
    length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  }
  if (length > kNormaliseMinLength) {
    dir = Vec3{dir.x / length, dir.y / length, dir.z / length};
  }
  return dir;
}

std::optional<Vec3> readGazeSample(GazeOverlayApp& app) {
  return readGazeSample(app, platform::monotonicNowNs());
}
