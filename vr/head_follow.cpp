// The head pose comes from the runtime and a producer's gaze from another process; neither is
// trusted to hold numbers. A NaN, an infinity or an overflow in the math would reach the runtime
// as a transform it draws as garbage or not at all, so such a pose places nothing.
#include "vr/head_follow.h"

#include <cmath>

namespace {

// Rounding in the look-at math leaves its axes unit and square to far better than this; anything
// worse is not a rotation.
constexpr float kOrthonormalTolerance = 1e-4f;

bool isFiniteMatrix(const vr::HmdMatrix34_t& m) {
  for (const auto& row : m.m) {
    for (const float value : row) {
      if (!std::isfinite(value)) {
        return false;
      }
    }
  }
  return true;
}

float columnDot(const vr::HmdMatrix34_t& t, int a, int b) {
  return t.m[0][a] * t.m[0][b] + t.m[1][a] * t.m[1][b] + t.m[2][a] * t.m[2][b];
}

// `place`, computed from `headPose`, when the pose is usable and its look-at transform sound.
// Float math on bad numbers only yields bad numbers, so it may run before the check.
std::optional<Placement> soundPlacementOf(const vr::HmdMatrix34_t& headPose,
                                          const Placement& place) {
  if (!isUsableHeadPose(headPose) ||
      !isSoundTransform(lookAtTransform(place.position, place.facePoint))) {
    return std::nullopt;
  }
  return place;
}

}  // namespace

bool isUsableHeadPose(const vr::HmdMatrix34_t& headPose) {
  if (!isFiniteMatrix(headPose)) {
    return false;
  }
  // Each length the math takes is at most the square root of this sum: the head forward's
  // horizontal part, and the gaze turned by the rotation (the gaze is at most unit length).
  float sumOfSquares = 0.0f;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      sumOfSquares += headPose.m[r][c] * headPose.m[r][c];
    }
  }
  return std::isfinite(sumOfSquares);
}

bool isSoundTransform(const vr::HmdMatrix34_t& transform) {
  if (!isFiniteMatrix(transform)) {
    return false;
  }
  for (int a = 0; a < 3; ++a) {
    for (int b = a; b < 3; ++b) {
      const float expected = a == b ? 1.0f : 0.0f;
      if (!(std::fabs(columnDot(transform, a, b) - expected) <= kOrthonormalTolerance)) {
        return false;
      }
    }
  }
  return true;
}

std::optional<Placement> usableTargetPlacement(const vr::HmdMatrix34_t& headPose,
                                               float dropMeters) {
  return soundPlacementOf(headPose, targetPlacement(headPose, dropMeters));
}

std::optional<float> usableFadeAlpha(const vr::HmdMatrix34_t& headPose, float fadeFullDeg,
                                     float fadeStartDeg) {
  if (!isUsableHeadPose(headPose)) {
    return std::nullopt;
  }
  const float alpha = pitchFadeAlpha(headPose, fadeFullDeg, fadeStartDeg);
  if (!(alpha >= 0.0f && alpha <= 1.0f)) {
    return std::nullopt;
  }
  return alpha;
}

std::optional<Placement> usableCursorPlacement(const vr::HmdMatrix34_t& headPose,
                                               const Vec3& gazeDir) {
  return soundPlacementOf(headPose, cursorPlacement(headPose, gazeDir));
}
