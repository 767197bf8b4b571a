// Sends an overlay's transform to the runtime.
#pragma once

#include <openvr.h>

#include "core/vec3.h"

// Sets `transform` as the overlay `handle`'s absolute transform in standing space. False with no
// call for handle 0 or without an overlay interface; false after one line on standard error when
// refused.
bool setOverlayTransform(vr::VROverlayHandle_t handle, const vr::HmdMatrix34_t& transform);

// Places the overlay `handle` at `position` facing `facePoint`: setOverlayTransform of the
// look-at transform, with its results.
bool placeOverlayFacing(vr::VROverlayHandle_t handle, const Vec3& position, const Vec3& facePoint);
