// Sends an overlay's look-at transform to the runtime.
#pragma once

#include "app/gaze_overlay_app.h"
#include "app/vec3.h"

// Places the overlay `handle` at `position` facing `facePoint`. False with no call for handle 0
// or without an overlay interface; false after one line on standard error when refused.
bool placeOverlayFacing(GazeOverlayApp& app, vr::VROverlayHandle_t handle, const Vec3& position,
                        const Vec3& facePoint);
