// What a pass may take from the head pose: the target's place, the fade and the cursor's place,
// each only when the pose holds numbers the placement math can carry and its result is a
// transform the runtime can draw. A pose that fails counts as not valid.
#pragma once

#include <openvr.h>

#include <optional>

#include "app/vec3.h"
#include "vr/placement.h"

// Every entry finite, and the rotation's entries small enough that no sum of their squares in the
// placement math overflows single precision.
bool isUsableHeadPose(const vr::HmdMatrix34_t& headPose);

// Every entry finite and the rotation orthonormal to within single-precision rounding.
bool isSoundTransform(const vr::HmdMatrix34_t& transform);

// targetPlacement, or none for a pose that is not usable or a placement whose look-at transform
// is not sound.
std::optional<Placement> usableTargetPlacement(const vr::HmdMatrix34_t& headPose, float dropMeters);

// pitchFadeAlpha, or none for a pose that is not usable.
std::optional<float> usableFadeAlpha(const vr::HmdMatrix34_t& headPose, float fadeFullDeg,
                                     float fadeStartDeg);

// cursorPlacement, or none as for the target.
std::optional<Placement> usableCursorPlacement(const vr::HmdMatrix34_t& headPose,
                                               const Vec3& gazeDir);
