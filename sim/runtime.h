// The runtime's entry points behind whatever glue loads it: the client core's methods on Linux,
// the SDK's C functions in a stand-in client library elsewhere.
#pragma once

#include <openvr.h>

#include "sim/sim_control.h"

namespace sim {

// Opens the connection unless a fault or a broken scenario file says otherwise.
vr::EVRInitError runtimeInit(vr::EVRApplicationType applicationType, const char* startupInfo);

// Ends the connection: its overlays and queued events go, and frames are finished.
void runtimeCleanup();

// VRInitError_None when the runtime offers `interfaceVersion`.
vr::EVRInitError runtimeIsInterfaceVersionValid(const char* interfaceVersion);

// The interface object for `nameAndVersion`, or null with the reason in `error`.
void* runtimeGetGenericInterface(const char* nameAndVersion, vr::EVRInitError* error);

// Whether a headset is connected.
bool runtimeIsHmdPresent();

// A text that names the code, e.g. "VRInitError_Init_HmdNotFound (108)".
const char* runtimeInitErrorText(vr::EVRInitError error);

// The code's symbolic name, e.g. "VRInitError_Init_HmdNotFound".
const char* runtimeInitErrorId(vr::EVRInitError error);

// The interface objects.
vr::IVRSystem* systemInterface();
vr::IVROverlay* overlayInterfaceObject();
vr::IVRApplications* applicationsInterface();
SimControl* controlObject();

}  // namespace sim
