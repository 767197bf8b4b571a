// The placements a pass may send, checked: the target's and the cursor's transforms from the
// placement math (placement.h), each only when the pose holds numbers that math can carry and the
// transform is one the runtime can draw. A pose that fails counts as not valid. (The fade needs no
// check of its own: pitchFadeAlpha answers within [0, 1] whatever it is given.)
#pragma once

#include <openvr.h>

#include <optional>

#include "core/vec3.h"

// Every entry finite, and the rotation's entries small enough that no sum of their squares in the
// placement math overflows single precision. A pass asks this once; the functions below take a
// pose that passed.
bool isUsableHeadPose(const vr::HmdMatrix34_t& headPose);

// Every entry finite and the rotation orthonormal to within single-precision rounding.
bool isSoundTransform(const vr::HmdMatrix34_t& transform);

// The look-at transform of targetPlacement, or none when it is not sound.
std::optional<vr::HmdMatrix34_t> soundTargetTransform(const vr::HmdMatrix34_t& usablePose,
                                                      float dropMeters);

// The look-at transform of cursorPlacement, or none as for the target.
std::optional<vr::HmdMatrix34_t> soundCursorTransform(const vr::HmdMatrix34_t& usablePose,
                                                      const Vec3& gazeDir);
