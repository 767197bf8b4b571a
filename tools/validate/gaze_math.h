// Directions in the headset's axes (+X right, +Y up, -Z ahead) in double precision, and the angles
// between them that the data-quality figures are made of.
#pragma once

#include <cmath>

#include "core/yaw_pitch.h"
#include "platform/units.h"

struct Dir3 {
  double x = 0.0;
  double y = 0.0;
  double z = -1.0;
};

using platform::kDegPerRad;
using platform::kPi;

inline double dot(const Dir3& a, const Dir3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Dir3 cross(const Dir3& a, const Dir3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double length(const Dir3& a) { return std::sqrt(dot(a, a)); }

// `a` at unit length; a zero vector stays zero.
inline Dir3 normalised(const Dir3& a) {
  const double n = length(a);
  return n > 0.0 ? Dir3{a.x / n, a.y / n, a.z / n} : a;
}

// The angle between two directions of any length, in degrees. atan2 of the cross and dot
// products keeps small angles that acos(a . b) would round away.
inline double angleDeg(const Dir3& a, const Dir3& b) {
  return std::atan2(length(cross(a, b)), dot(a, b)) * kDegPerRad;
}

// Yaw, positive to the right, and pitch, positive up, in degrees.
inline double yawDeg(const Dir3& a) { return yawRad(a.x, a.z) * kDegPerRad; }
inline double pitchDeg(const Dir3& a) { return pitchRad(a.x, a.y, a.z) * kDegPerRad; }

// The unit direction with this yaw and pitch (degrees).
inline Dir3 directionFromYawPitch(double yaw, double pitch) {
  const YawPitchDirection d = directionOfYawPitch(yaw / kDegPerRad, pitch / kDegPerRad);
  return {d.x, d.y, d.z};
}

// A difference of two yaws in (-180, 180], so that a gaze just across the seam behind the head
// does not count as 360 degrees off.
inline double wrapDeg(double deg) {
  while (deg > 180.0) {
    deg -= 360.0;
  }
  while (deg <= -180.0) {
    deg += 360.0;
  }
  return deg;
}
