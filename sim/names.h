// The SDK's symbolic names for the codes the stand-in runtime answers and records.
#pragma once

#include <openvr.h>

namespace sim {

// "VRInitError_Init_HmdNotFound" and the like; null for a code the header does not name.
const char* initErrorName(vr::EVRInitError error);

// "VROverlayError_KeyInUse" and the like; null for a code the header does not name.
const char* overlayErrorName(vr::EVROverlayError error);

// "VRApplicationError_UnknownApplication" and the like; null for a code the header does not name.
const char* applicationErrorName(vr::EVRApplicationError error);

// "VROverlayFlags_SortWithNonSceneOverlays" and the like; null for anything but one named flag.
const char* overlayFlagName(vr::VROverlayFlags flag);

// "TrackingUniverseStanding" and the like; null for a value the header does not name.
const char* universeName(vr::ETrackingUniverseOrigin origin);

}  // namespace sim
