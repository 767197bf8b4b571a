// The runtime's state as the frame renderer sees it, and the frames of an application that never
// asks for the head pose.
#pragma once

#include <openvr.h>

#include "sim/render/view.h"
#include "sim/sim_state.h"

namespace sim {

// The view from `headPose`. An overlay placed relative to the headset goes where the head is now;
// one relative to another device is not drawn, as no other device is ever connected.
render::View frameView(SimState& state, const vr::HmdMatrix34_t& headPose, bool poseValid);

// Frames come with the head-pose queries. An application that never makes one (a head-locked
// overlay needs no pose) gets them with its event polls instead: called on each poll while frames
// are asked for, this draws one when due while an overlay is placed relative to a device and the
// pose was not queried since Init.
void framesOnEventPoll(SimState& state);

}  // namespace sim
