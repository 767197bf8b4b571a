// The run's set-up: connection and overlays, their pictures and settings, the first gaze-link
// attempt and the target's first place. Every failure past initVr releases everything.
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/run_app.h"
#include "app/shutdown_app.h"
#include "core/output_lines.h"
#include "gaze/gaze_link.h"
#include "platform/clock.h"
#include "vr/checked_placement.h"
#include "vr/overlay_images.h"
#include "vr/overlay_transform.h"
#include "vr/placement.h"
#include "vr/vr_lifetime.h"
#include "vr/vr_runtime.h"

namespace {

// What sets the cursor and the target apart during set-up.
struct OverlaySetUp {
  bool (*setImage)(GazeOverlayApp&);
  std::uint32_t sortOrder;
  std::string_view textureFailed;
  std::string_view showFailed;  // the runtime's error text follows it
  std::string_view setUpFailed;
};

constexpr OverlaySetUp kCursorSetUp{setCursorImage, 1, "Failed to create cursor texture",
                                    "Error showing overlay: ", "Failed to set up cursor overlay"};
constexpr OverlaySetUp kTargetSetUp{
    setTargetImage, 0, "Failed to create target texture",
    "Error showing target overlay: ", "Failed to set up target overlay"};

// Gives one overlay its picture, sort order, alpha and flag, and shows it. False after its lines.
bool setUpOverlay(GazeOverlayApp& app, vr::VROverlayHandle_t handle, const OverlaySetUp& setUp) {
  if (handle == 0) {
    writeErrLine(setUp.setUpFailed);
    return false;
  }
  vr::IVROverlay* overlay = overlayInterface();
  if (overlay == nullptr) {
    writeErrLine(setUp.setUpFailed);
    return false;
  }
  if (!setUp.setImage(app)) {
    writeErrLine(setUp.textureFailed);
    writeErrLine(setUp.setUpFailed);
    return false;
  }
  overlay->SetOverlaySortOrder(handle, setUp.sortOrder);
  overlay->SetOverlayAlpha(handle, 1.0f);
  overlay->SetOverlayFlag(handle, vr::VROverlayFlags_SortWithNonSceneOverlays, true);
  const vr::EVROverlayError error = overlay->ShowOverlay(handle);
  if (error != vr::VROverlayError_None) {
    writeErrLine(setUp.showFailed, overlay->GetOverlayErrorNameFromEnum(error));
    writeErrLine(setUp.setUpFailed);
    return false;
  }
  return true;
}

// The target's place before the first pass: ahead of and below the head when its pose is known,
// the fixed default otherwise. Without a system interface there is no pose to ask for; the first
// pass's headset test then ends the run.
void placeTargetAtStart(GazeOverlayApp& app, RunState& run) {
  std::optional<vr::HmdMatrix34_t> headTransform;
  if (app.vrSystem != nullptr) {
    app.vrSystem->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f,
                                                  run.startupPoses, vr::k_unMaxTrackedDeviceCount);
    const vr::TrackedDevicePose_t& headPose = run.startupPoses[vr::k_unTrackedDeviceIndex_Hmd];
    // A pose marked valid that holds no usable numbers counts as not valid.
    if (headPose.bPoseIsValid && isUsableHeadPose(headPose.mDeviceToAbsoluteTracking)) {
      headTransform = soundTargetTransform(headPose.mDeviceToAbsoluteTracking, kStartupDropMeters);
    }
  }
  if (headTransform) {
    if (!setOverlayTransform(app.target.handle, *headTransform)) {
      writeErrLine("Failed to set initial target overlay position");
    }
  } else {
    const Placement place = defaultTargetPlacement();
    if (!placeOverlayFacing(app.target.handle, place.position, place.facePoint)) {
      writeErrLine("Failed to set target overlay position");
    }
  }
}

}  // namespace

bool setUpRun(GazeOverlayApp& app, RunState& run) {
  if (!initVr(app)) {
    return false;  // initVr wrote its line; nothing is released on this path
  }
  return setUpAfterInit(app, run);
}

bool setUpAfterInit(GazeOverlayApp& app, RunState& run) {
  run.lastConnectAttempt = platform::monotonicNowNs();

  if (!setUpOverlay(app, app.cursor.handle, kCursorSetUp)) {
    shutdownApp(app);
    return false;
  }
  connectGazeLink(app);  // down is fine: the loop retries
  if (!setUpOverlay(app, app.target.handle, kTargetSetUp)) {
    shutdownApp(app);
    return false;
  }

  placeTargetAtStart(app, run);
  run.loopOverlay = overlayInterface();
  return true;
}
