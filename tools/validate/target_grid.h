// The fixation targets: a square grid of yaw and pitch directions shown in a shuffled order that
// a seed fixes, and the head-relative transform that puts a target's picture there.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/validate/gaze_math.h"

// How wide a target's ring looks from the eyes, whatever its distance.
inline constexpr double kTargetWidthDeg = 2.0;

struct GridTarget {
  double yawDeg = 0.0;    // positive to the right
  double pitchDeg = 0.0;  // positive up
  Dir3 direction;         // unit, in the headset's axes
};

// The `size` x `size` grid from -extentDeg to +extentDeg in yaw and in pitch (size >= 2), row by
// row from the top left, then shuffled by `seed`: the same seed gives the same order everywhere.
// Size 1 is the one target straight ahead.
std::vector<GridTarget> shuffledGrid(int size, double extentDeg, std::uint64_t seed);

// A 3x4 row-major transform (the runtime's HmdMatrix34_t layout) that puts a quad `distanceM`
// metres along `direction` from the eyes, facing them with its top up: the quad's +Z points back
// at the eyes and its X axis stays level.
struct Transform34 {
  float m[3][4] = {};
};
Transform34 transformFacingEyes(const Dir3& direction, double distanceM);
