// The head pose comes from the runtime and a producer's gaze from another process; neither is
// trusted to hold numbers. A NaN, an infinity or an overflow in the math would reach the runtime
// as a transform it draws as garbage or not at all, so such a pose places nothing. The checks run
// every pass, so they stay to products and sums: no square root, no division.
#include "vr/checked_placement.h"

#include <cmath>

#include "vr/placement.h"

namespace {

// Rounding in the look-at math leaves its axes unit and square to far better than this; anything
// worse is not a rotation.
constexpr float kOrthonormalTolerance = 1e-4f;

// Zero when the position is finite, NaN when it holds a NaN or an infinity: a product with zero
// keeps only that, and it costs no branch.
float positionZero(const vr::HmdMatrix34_t& m) {
  return m.m[0][3] * 0.0f + m.m[1][3] * 0.0f + m.m[2][3] * 0.0f;
}

float columnDot(const vr::HmdMatrix34_t& t, int a, int b) {
  return t.m[0][a] * t.m[0][b] + t.m[1][a] * t.m[1][b] + t.m[2][a] * t.m[2][b];
}

std::optional<vr::HmdMatrix34_t> soundLookAt(const Placement& place) {
  const vr::HmdMatrix34_t transform = lookAtTransform(place.position, place.facePoint);
  if (!isSoundTransform(transform)) {
    return std::nullopt;
  }
  return transform;
}

}  // namespace

bool isUsableHeadPose(const vr::HmdMatrix34_t& headPose) {
  // Each length the math takes is at most the square root of this sum: the head forward's
  // horizontal part, and the gaze turned by the rotation (the gaze is at most unit length). A NaN
  // or an infinity in the rotation carries into the sum, so its finiteness covers those too.
  float sumOfSquares = 0.0f;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      sumOfSquares += headPose.m[r][c] * headPose.m[r][c];
    }
  }
  return std::isfinite(sumOfSquares + positionZero(headPose));
}

bool isSoundTransform(const vr::HmdMatrix34_t& transform) {
  // How far the columns' dot products are from the identity's, as a sum of squares. A NaN or an
  // infinity in a column, or an overflow of its squares, makes that column's dot with itself NaN
  // or infinite and so the sum, which then fails the comparison, as a bad position does.
  const float d00 = columnDot(transform, 0, 0) - 1.0f;
  const float d11 = columnDot(transform, 1, 1) - 1.0f;
  const float d22 = columnDot(transform, 2, 2) - 1.0f;
  const float d01 = columnDot(transform, 0, 1);
  const float d02 = columnDot(transform, 0, 2);
  const float d12 = columnDot(transform, 1, 2);
  const float deviation = d00 * d00 + d11 * d11 + d22 * d22 + d01 * d01 + d02 * d02 + d12 * d12;
  return deviation + positionZero(transform) <= kOrthonormalTolerance * kOrthonormalTolerance;
}

std::optional<vr::HmdMatrix34_t> soundTargetTransform(const vr::HmdMatrix34_t& usablePose,
                                                      float dropMeters) {
  return soundLookAt(targetPlacement(usablePose, dropMeters));
}

std::optional<vr::HmdMatrix34_t> soundCursorTransform(const vr::HmdMatrix34_t& usablePose,
                                                      const Vec3& gazeDir) {
  return soundLookAt(cursorPlacement(usablePose, gazeDir));
}
