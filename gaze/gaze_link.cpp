// The gaze link: opens and maps the producer's block read-only, retries while it is absent, and
// reads one sample per pass straight from the view.
#include "gaze/gaze_link.h"

#include <algorithm>
#include <cmath>

#include "core/gaze_block_layout.h"
#include "core/output_lines.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"

namespace {

// A direction is divided by its length only when the length is strictly greater than this.
constexpr float kNormaliseMinLength = 1e-6f;

// One attempt of the retry: its line, the new stamp whatever the outcome, then the attempt.
void reconnect(GazeOverlayApp& app, std::int64_t& lastConnectAttempt, std::int64_t nowNs) {
  writeOutLine("Attempting to connect to shared memory...");
  lastConnectAttempt = nowNs;
  connectGazeLink(app);
}

}  // namespace

bool connectGazeLink(GazeOverlayApp& app) {
  platform::BlockOwner refusedOwner;
  if (!takeGazeBlock(app.gazeBlock, &refusedOwner)) {
    if (refusedOwner.text[0] != '\0' && !app.otherUsersBlockSaid) {
      app.otherUsersBlockSaid = true;
      writeErrLine("Shared memory not used: it belongs to another user, ", refusedOwner.text);
    }
    return false;
  }
  app.otherUsersBlockSaid = false;
  writeOutLine("Memory mapped file opened");
  return true;
}

void disconnectGazeLink(GazeOverlayApp& app) { releaseGazeBlock(app.gazeBlock); }

void retryGazeLink(GazeOverlayApp& app, std::int64_t& lastConnectAttempt) {
  const std::int64_t nowNs = platform::monotonicNowNs();
  if (gazeBlockAttemptDue(app.gazeBlock, nowNs, lastConnectAttempt)) {
    reconnect(app, lastConnectAttempt, nowNs);
  }
}

std::optional<Vec3> readGazeSample(GazeOverlayApp& app, std::int64_t nowNs) {
  const GazeBlockSample sample = loadGazeBlockSample(app.gazeBlock, nowNs, app.gazeMaxAgeNs);
  if (sample.state != GazeSampleState::kUsable) {
    return std::nullopt;
  }
  Vec3 dir = sample.direction;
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
