// Building the renderer's view from the runtime's state, head-locked overlays included.
#include "sim/frame_view.h"

#include <algorithm>

#include "sim/head_motion.h"
#include "sim/render/frames.h"

namespace sim {

namespace {

// `a` after `b`: the pose of something placed at `b` in the axes of a thing at pose `a`.
vr::HmdMatrix34_t compose(const vr::HmdMatrix34_t& a, const vr::HmdMatrix34_t& b) {
  vr::HmdMatrix34_t out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = c == 3 ? a.m[r][3] : 0.0f;
      for (int k = 0; k < 3; ++k) sum += a.m[r][k] * b.m[k][c];
      out.m[r][c] = sum;
    }
  }
  return out;
}

}  // namespace

render::View frameView(SimState& state, const vr::HmdMatrix34_t& headPose, bool poseValid) {
  render::View view;
  view.timeNs = simNowNs(state);
  view.poseValid = poseValid;
  view.headPose = headPose;
  view.dashboardOpen = state.dashboardOpen;
  for (const OverlayState& overlay : state.overlays) {
    render::OverlayView o;
    o.key = overlay.key;
    o.imagePath = overlay.imagePath;
    o.widthMeters = overlay.widthMeters;
    o.alpha = overlay.alpha;
    o.visible = overlay.visible;
    o.sortOrder = overlay.sortOrder;
    o.hasTransform = overlay.hasTransform;
    o.transform = overlay.transform;
    if (overlay.hasRelativeTransform && overlay.relativeDevice == vr::k_unTrackedDeviceIndex_Hmd) {
      o.hasTransform = true;
      o.transform = compose(headPose, overlay.relativeTransform);
    }
    view.overlays.push_back(std::move(o));
  }
  return view;
}

void framesOnEventPoll(SimState& state) {
  // Applications that place overlays in the room ask for the pose; their frames stay as they were.
  const bool headLocked = std::any_of(state.overlays.begin(), state.overlays.end(),
                                      [](const OverlayState& o) { return o.hasRelativeTransform; });
  if (state.poseQueried || !headLocked) return;
  render::framesOnPoseQuery(frameView(state, headPoseAt(state.head, simNowNs(state)),
                                      state.poseValid && state.headsetConnected));
}

}  // namespace sim
