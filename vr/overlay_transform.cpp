// Hands the runtime an overlay's complete transform in standing space.
#include "vr/overlay_transform.h"

#include "core/output_lines.h"
#include "vr/placement.h"
#include "vr/vr_runtime.h"

// Both functions end in the same runtime call: a position and face point first become a matrix,
// and the result says whether the runtime took it.
bool setOverlayTransform(vr::VROverlayHandle_t handle, const vr::HmdMatrix34_t& transform) {
  if (handle == vr::k_ulOverlayHandleInvalid) {
    return false;
  }
  // Fetched on every call, since a pointer kept across a reconnect could be stale.
  vr::IVROverlay* overlay = overlayInterface();
  if (overlay == nullptr) {
    return false;
  }
  const vr::EVROverlayError error =
      overlay->SetOverlayTransformAbsolute(handle, vr::TrackingUniverseStanding, &transform);
  if (error != vr::VROverlayError_None) {
    writeErrLine("Error setting overlay transform: ", overlay->GetOverlayErrorNameFromEnum(error));
    return false;
  }
  return true;
}

// For example, (0, 1.3, -1) facing (0, 1.7, 0) tilts up by atan2(0.4, 1), about 21.8 degrees.
bool placeOverlayFacing(vr::VROverlayHandle_t handle, const Vec3& position, const Vec3& facePoint) {
  return setOverlayTransform(handle, lookAtTransform(position, facePoint));
}
