// The moving gaze patterns of the publisher.
#include "tools/publish/gaze_patterns.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

// The part of one cycle reached at `tSeconds`, in [0, 1); times before the start count as 0.
double cyclePhase(double tSeconds, double periodSeconds) {
  if (tSeconds <= 0.0 || periodSeconds <= 0.0) {
    return 0.0;
  }
  const double phase = std::fmod(tSeconds, periodSeconds) / periodSeconds;
  return phase < 1.0 ? phase : 0.0;
}

}  // namespace

Vec3 directionFromAngles(double yawDeg, double pitchDeg) {
  const double yaw = yawDeg * kDegToRad;
  const double pitch = pitchDeg * kDegToRad;
  return Vec3{static_cast<float>(std::sin(yaw) * std::cos(pitch)),
              static_cast<float>(std::sin(pitch)),
              static_cast<float>(-std::cos(yaw) * std::cos(pitch))};
}

Vec3 patternDirection(GazePattern pattern, const PatternShape& shape, double tSeconds) {
  const double phase = cyclePhase(tSeconds, shape.periodSeconds);
  const double angle = 2.0 * std::numbers::pi * phase;
  switch (pattern) {
    case GazePattern::kFixed:
      return Vec3{0.0f, 0.0f, -1.0f};
    case GazePattern::kCircle: {
      // A point on a cone around straight ahead, not yaw and pitch angles, so the cursor moves
      // on a true circle at any amplitude.
      const double off = shape.amplitudeDeg * kDegToRad;
      return Vec3{static_cast<float>(std::sin(off) * std::cos(angle)),
                  static_cast<float>(std::sin(off) * std::sin(angle)),
                  static_cast<float>(-std::cos(off))};
    }
    case GazePattern::kSweep:
      return directionFromAngles(shape.amplitudeDeg * std::sin(angle), 0.0);
    case GazePattern::kSaccade: {
      // Centre, up-left, down-right, up-right, down-left: every jump crosses the view.
      static constexpr double kYawSign[kSaccadeFixations] = {0, -1, 1, 1, -1};
      static constexpr double kPitchSign[kSaccadeFixations] = {0, 1, -1, 1, -1};
      int index = static_cast<int>(phase * kSaccadeFixations);
      if (index >= kSaccadeFixations) {
        index = kSaccadeFixations - 1;
      }
      const double a = shape.amplitudeDeg;
      return directionFromAngles(a * kYawSign[index], a * kPitchSign[index]);
    }
  }
  return Vec3{0.0f, 0.0f, -1.0f};
}
