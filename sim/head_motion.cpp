// Named head motions: fixed, a pitch sweep and a yaw turn, each computed afresh from the time.
#include "sim/head_motion.h"
#include "platform/units.h"

#include <cmath>

namespace sim {

namespace {

using platform::kPi;
// Turns a head motion and a time into a pose matrix. The motion's mode first settles the yaw and
// pitch for that time, then one builder makes the matrix from them, except that a given matrix is
// returned as it is. Nothing is kept between calls, so times may be asked for in any order.
constexpr double kNsPerSecond = static_cast<double>(platform::kNsPerSecond);

}  // namespace

// Yaw 90 with pitch 0 turns the forward (0, 0, -1) to (-1, 0, 0), a turn to the left.
vr::HmdMatrix34_t yawPitchPose(const vr::HmdVector3_t& position, float yawDeg, float pitchDeg) {
  const double yaw = yawDeg * kPi / 180.0;
  // Tilting down is a negative rotation about +X.
  const double pitch = -pitchDeg * kPi / 180.0;
  const double cy = std::cos(yaw), sy = std::sin(yaw);
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  // Ry(yaw) * Rx(pitch)
  const double r[3][3] = {
      {cy, sy * sp, sy * cp},
      {0.0, cp, -sp},
      {-sy, cy * sp, cy * cp},
  };
  vr::HmdMatrix34_t m{};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      m.m[row][col] = static_cast<float>(r[row][col]);
    }
    m.m[row][3] = position.v[row];
  }
  return m;
}

vr::HmdMatrix34_t headPoseAt(const HeadMotion& motion, std::int64_t timeNs) {
  const double seconds = static_cast<double>(timeNs) / kNsPerSecond;
  switch (motion.mode) {
    case HeadMode::kMatrix:
      return motion.matrix;
    case HeadMode::kYawTurn: {
      const double yaw = motion.yawDeg + motion.yawDegPerSecond * seconds;
      // Wrapped while still a double, so a long run loses no precision in the float: 370 becomes
      // 10.
      return yawPitchPose(motion.positionMeters, static_cast<float>(std::fmod(yaw, 360.0)),
                          motion.pitchDeg);
    }
    case HeadMode::kPitchSweep: {
      double pitch = motion.pitchDeg;
      // A period of zero or less holds the start pitch and avoids dividing by zero.
      if (motion.periodSeconds > 0.0f) {
        const double phase = std::fmod(seconds / motion.periodSeconds, 1.0);
        // Rises from 0 to 1 and back: 3 s into a 4 s period, phase 0.75 gives 0.5, halfway.
        const double along = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
        pitch += (motion.pitchToDeg - motion.pitchDeg) * along;
      }
      return yawPitchPose(motion.positionMeters, motion.yawDeg, static_cast<float>(pitch));
    }
    case HeadMode::kFixed:
      break;
  }
  return yawPitchPose(motion.positionMeters, motion.yawDeg, motion.pitchDeg);
}

}  // namespace sim
