// The head pose as a pure function of the motion and the time since Init.
#pragma once

#include <cstdint>

#include "sim/sim_control.h"

namespace sim {

// Row-major 3x4 pose of the head at `timeNs` since Init: rotation yaw about +Y after pitch about
// +X (so the forward (0, 0, -1) dips by the pitch), position in column 3.
vr::HmdMatrix34_t headPoseAt(const HeadMotion& motion, std::int64_t timeNs);

// The pose of a head at `position` turned by `yawDeg` and tilted down by `pitchDeg`.
vr::HmdMatrix34_t yawPitchPose(const vr::HmdVector3_t& position, float yawDeg, float pitchDeg);

}  // namespace sim
