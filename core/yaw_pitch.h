// Yaw and pitch of a direction in the headset's axes (+X right, +Y up, -Z ahead), in radians: yaw
// positive to the right, pitch positive up; and the unit direction a yaw and pitch give. The one
// form gaze-validate's figures and the stand-in's wearer both measure and make gazes with.
#pragma once

#include <cmath>

inline double yawRad(double x, double z) { return std::atan2(x, -z); }

inline double pitchRad(double x, double y, double z) {
  return std::atan2(y, std::sqrt(x * x + z * z));
}

struct YawPitchDirection {
  double x = 0.0;
  double y = 0.0;
  double z = -1.0;
};

inline YawPitchDirection directionOfYawPitch(double yawRadians, double pitchRadians) {
  return {std::cos(pitchRadians) * std::sin(yawRadians), std::sin(pitchRadians),
          -std::cos(pitchRadians) * std::cos(yawRadians)};
}
