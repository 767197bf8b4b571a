// Placement, fade and look-at math in single precision. The order of the terms under each square
// root and the strict threshold comparisons are kept as they are so results stay bit-stable.
#include "vr/placement.h"
#include "platform/units.h"

#include <cmath>

namespace {

constexpr float kLookAtThresholdMeters = 0.001f;
constexpr float kNormaliseThreshold = 1e-6f;
constexpr float kPi = static_cast<float>(platform::kPi);

Vec3 headPosition(const vr::HmdMatrix34_t& pose) {
  return {pose.m[0][3], pose.m[1][3], pose.m[2][3]};
}

// The rotation applied to (0, 0, -1).
Vec3 headForward(const vr::HmdMatrix34_t& pose) {
  return {-pose.m[0][2], -pose.m[1][2], -pose.m[2][2]};
}

}  // namespace

Placement targetPlacement(const vr::HmdMatrix34_t& headPose, float dropMeters) {
  const Vec3 p = headPosition(headPose);
  const Vec3 f = headForward(headPose);
  const float horizontalLength = std::sqrt(f.z * f.z + f.x * f.x);
  // Looking straight up or down leaves no heading; fall back to straight along -Z.
  float headingX = 0.0f;
  float headingZ = -1.0f;
  if (horizontalLength > kNormaliseThreshold) {
    headingX = f.x / horizontalLength;
    headingZ = f.z / horizontalLength;
  }
  return {{p.x + headingX, p.y - dropMeters, p.z + headingZ}, p};
}

Placement defaultTargetPlacement() { return {{0.0f, 1.3f, -1.0f}, {0.0f, 1.7f, 0.0f}}; }

float pitchFadeAlpha(const vr::HmdMatrix34_t& headPose, float fadeFullDeg, float fadeStartDeg) {
  const Vec3 f = headForward(headPose);
  // Not clamped: a rounding excess beyond 1 gives NaN, which falls through to alpha 0 below.
  const float pitchDeg = std::asin(-f.y) * 180.0f / kPi;
  const float spanDeg = fadeFullDeg - fadeStartDeg;
  float alpha = 0.0f;
  if (pitchDeg >= fadeFullDeg) {
    alpha = 1.0f;
  } else if (pitchDeg > fadeStartDeg && spanDeg > kNormaliseThreshold) {
    alpha = (pitchDeg - fadeStartDeg) / spanDeg;
  }
  if (1.0f <= alpha) {
    alpha = 1.0f;
  }
  if (!(alpha > 0.0f)) {
    alpha = 0.0f;
  }
  return alpha;
}

Placement cursorPlacement(const vr::HmdMatrix34_t& headPose, const Vec3& gazeDir) {
  const auto& m = headPose.m;
  const Vec3& g = gazeDir;
  // A direction: rotated only, the head position is added afterwards.
  Vec3 w{m[0][0] * g.x + m[0][1] * g.y + m[0][2] * g.z,
         m[1][0] * g.x + m[1][1] * g.y + m[1][2] * g.z,
         m[2][0] * g.x + m[2][1] * g.y + m[2][2] * g.z};
  const float length = std::sqrt(w.y * w.y + w.x * w.x + w.z * w.z);
  if (length > kNormaliseThreshold) {
    w = {w.x / length, w.y / length, w.z / length};
  }
  const Vec3 p = headPosition(headPose);
  return {{p.x + w.x, p.y + w.y, p.z + w.z}, p};
}

vr::HmdMatrix34_t lookAtTransform(const Vec3& position, const Vec3& facePoint) {
  const Vec3 d{facePoint.x - position.x, facePoint.y - position.y, facePoint.z - position.z};
  const float horizontalMeters = std::sqrt(d.z * d.z + d.x * d.x);
  const float fullMeters = std::sqrt(d.y * d.y + d.x * d.x + d.z * d.z);
  // Face point straight above or below: keep +X as the space's +X.
  float ux = 0.0f;
  float uz = 1.0f;
  if (horizontalMeters > kLookAtThresholdMeters) {
    ux = d.x / horizontalMeters;
    uz = d.z / horizontalMeters;
  }
  // The unthresholded horizontal distance still gives the right elevation when it is tiny.
  float elevationRad = 0.0f;
  if (fullMeters > kLookAtThresholdMeters) {
    elevationRad = std::atan2(d.y, horizontalMeters);
  }
  const float c = std::cos(elevationRad);
  const float s = std::sin(elevationRad);

  vr::HmdMatrix34_t t{};
  t.m[0][0] = uz;
  t.m[0][1] = -ux * s;
  t.m[0][2] = ux * c;
  t.m[0][3] = position.x;
  t.m[1][0] = 0.0f;
  t.m[1][1] = c;
  t.m[1][2] = s;
  t.m[1][3] = position.y;
  t.m[2][0] = -ux;
  t.m[2][1] = -uz * s;
  t.m[2][2] = uz * c;
  t.m[2][3] = position.z;
  return t;
}
