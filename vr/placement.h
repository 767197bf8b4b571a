// Where the overlays stand, which way they face and how opaque they are, computed from the head
// pose. Pure single-precision math with no runtime calls and no checks of its input: a pass sends
// its results only through checked_placement.h.
//
// Conventions: standing space in metres, +X right, +Y up, -Z forward. Matrices are the SDK's
// row-major 3x4 m[r][c], rotation in columns 0-2, position in column 3. The head forward is the
// rotation applied to (0, 0, -1); pitch is positive when the head tilts down. An overlay turned
// toward a point has its +Z axis pointing at it, its +X axis level and its +Y axis as its up.
#pragma once

#include <openvr.h>

#include "core/vec3.h"

// Where an overlay's centre goes and the point its face is turned toward.
struct Placement {
  Vec3 position;
  Vec3 facePoint;
};

inline constexpr float kStartupDropMeters = 0.4f;
inline constexpr float kPassDropMeters = 0.8f;

// The target 1 m ahead of the head along its horizontal heading and `dropMeters` below eye height,
// facing the head.
Placement targetPlacement(const vr::HmdMatrix34_t& headPose, float dropMeters);

// The fixed start-up placement used when the head pose is not valid: (0, 1.3, -1) facing (0, 1.7,
// 0).
Placement defaultTargetPlacement();

// Alpha in [0, 1] from the head's downward pitch: 0 at and below fadeStartDeg, 1 at and above
// fadeFullDeg, linear between.
float pitchFadeAlpha(const vr::HmdMatrix34_t& headPose, float fadeFullDeg, float fadeStartDeg);

// The cursor 1 m from the head along `gazeDir` (head coordinates), facing the head.
Placement cursorPlacement(const vr::HmdMatrix34_t& headPose, const Vec3& gazeDir);

// The absolute transform of an overlay at `position` turned toward `facePoint`, never rolled.
vr::HmdMatrix34_t lookAtTransform(const Vec3& position, const Vec3& facePoint);
