// One pass of the frame loop: pacing, events, headset, dashboard, head pose, target and fade,
// gaze-link retry, cursor. Allocates nothing.
#include <cstdint>
#include <limits>
#include <optional>

#include "app/run_app.h"
#include "app/shutdown_app.h"
#include "core/output_lines.h"
#include "gaze/gaze_link.h"
#include "platform/clock.h"
#include "vr/checked_placement.h"
#include "vr/overlay_transform.h"
#include "vr/placement.h"

namespace {

// Sleeps until one period after the pass began, in whole milliseconds rounded up. A late pass is
// not made up for: the next period starts when the next pass does. Returns the clock's last
// reading, the time the rest of the pass works at.
std::int64_t waitOnePeriod() {
  const std::int64_t startNs = platform::monotonicNowNs();
  const std::int64_t deadlineNs = startNs > std::numeric_limits<std::int64_t>::max() - kPassPeriodNs
                                      ? std::numeric_limits<std::int64_t>::max()
                                      : startNs + kPassPeriodNs;
  std::int64_t nowNs = startNs;
  for (; nowNs < deadlineNs; nowNs = platform::monotonicNowNs()) {
    const std::int64_t remainingNs = deadlineNs - nowNs;
    platform::sleepMs(
        static_cast<std::uint32_t>((remainingNs + platform::kNsPerMs - 1) / platform::kNsPerMs));
  }
  return nowNs;
}

// Drains the cursor's event queue; true at the quit event, leaving the events behind it unread.
bool quitRequested(GazeOverlayApp& app, RunState& run) {
  if (run.loopOverlay == nullptr) {
    return false;
  }
  while (
      run.loopOverlay->PollNextOverlayEvent(app.cursor.handle, &run.event, sizeof(vr::VREvent_t))) {
    if (run.event.eventType == vr::VREvent_Quit) {
      return true;
    }
  }
  return false;
}

}  // namespace

PassOutcome runPass(GazeOverlayApp& app, RunState& run) {
  const std::int64_t nowNs = waitOnePeriod();

  if (quitRequested(app, run)) {
    return PassOutcome::kQuit;  // the process ends right after; nothing is released
  }

  if (app.vrSystem == nullptr ||
      !app.vrSystem->IsTrackedDeviceConnected(vr::k_unTrackedDeviceIndex_Hmd)) {
    writeErrLine("VR system disconnected");
    shutdownApp(app);
    return PassOutcome::kHeadsetLost;
  }

  if (app.dashboardOnly && run.loopOverlay != nullptr) {
    if (run.loopOverlay->IsDashboardVisible()) {
      run.loopOverlay->ShowOverlay(app.cursor.handle);
      run.loopOverlay->ShowOverlay(app.target.handle);
    } else {
      run.loopOverlay->HideOverlay(app.cursor.handle);
      run.loopOverlay->HideOverlay(app.target.handle);
      return PassOutcome::kContinue;
    }
  }

  app.vrSystem->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, run.passPoses,
                                                vr::k_unMaxTrackedDeviceCount);
  const vr::TrackedDevicePose_t& headPose = run.passPoses[vr::k_unTrackedDeviceIndex_Hmd];

  // A pose marked valid that holds no usable numbers counts as not valid for the whole pass.
  const vr::HmdMatrix34_t& pose = headPose.mDeviceToAbsoluteTracking;
  bool poseValid = headPose.bPoseIsValid && isUsableHeadPose(pose);
  if (poseValid) {
    const std::optional<vr::HmdMatrix34_t> transform = soundTargetTransform(pose, kPassDropMeters);
    poseValid = transform.has_value();
    if (poseValid) {
      setOverlayTransform(app.target.handle, *transform);
      const float alpha = pitchFadeAlpha(pose, app.fadeFullDeg, app.fadeStartDeg);
      if (run.loopOverlay != nullptr) {
        run.loopOverlay->SetOverlayAlpha(app.target.handle, alpha);
        run.loopOverlay->SetOverlayAlpha(app.cursor.handle, alpha);
      }
    }
  }

  retryGazeLink(app, run.lastConnectAttempt);

  const std::optional<Vec3> gazeDir = readGazeSample(app, nowNs);
  if (gazeDir && poseValid) {
    const std::optional<vr::HmdMatrix34_t> transform = soundCursorTransform(pose, *gazeDir);
    if (transform) {
      setOverlayTransform(app.cursor.handle, *transform);
    }
  }
  return PassOutcome::kContinue;
}
