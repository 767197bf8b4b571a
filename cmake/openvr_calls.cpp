// Every OpenVR call the program and the tools make, with the argument types they pass: a header
// that compiles this declares the interfaces they need, whatever its version numbers. Compiled
// (never linked or run) by FindOpenVR.cmake; a new call in the code belongs here too.
#include <openvr.h>

#include <cstdint>

// The calls follow the life of a connection, from VR_Init to VR_Shutdown, but only their types
// count. Results are stored in variables of the exact type so that a changed return type fails to
// compile, and the casts to void keep unused variables from raising warnings.
void gazeOverlayOpenVrCalls() {
  vr::EVRInitError initError = vr::VRInitError_None;
  vr::IVRSystem* system = vr::VR_Init(&initError, vr::VRApplication_Overlay, nullptr);
  // This form leaves out the startup text, so it also requires the header to give that parameter a
  // default.
  vr::VR_Init(&initError, vr::VRApplication_Utility);
  const char* initText = vr::VR_GetVRInitErrorAsEnglishDescription(initError);
  (void)initText;

  vr::TrackedDevicePose_t poses[vr::k_unMaxTrackedDeviceCount];
  system->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, poses,
                                          vr::k_unMaxTrackedDeviceCount);
  bool connected = system->IsTrackedDeviceConnected(vr::k_unTrackedDeviceIndex_Hmd);
  (void)connected;

  vr::IVROverlay* overlay = vr::VROverlay();
  vr::VROverlayHandle_t handle = vr::k_ulOverlayHandleInvalid;
  vr::EVROverlayError overlayError = overlay->CreateOverlay("key", "name", &handle);
  const char* overlayText = overlay->GetOverlayErrorNameFromEnum(overlayError);
  (void)overlayText;
  overlay->SetOverlayFromFile(handle, "picture.png");
  overlay->SetOverlayWidthInMeters(handle, 0.1f);
  overlay->SetOverlayAlpha(handle, 1.0f);
  // The explicit type pins the argument to 32 unsigned bits instead of a plain int literal.
  overlay->SetOverlaySortOrder(handle, std::uint32_t{1});
  // The enumerator is checked along with the method: a header without it fails here.
  overlay->SetOverlayFlag(handle, vr::VROverlayFlags_SortWithNonSceneOverlays, true);
  vr::HmdMatrix34_t transform{};
  overlay->SetOverlayTransformAbsolute(handle, vr::TrackingUniverseStanding, &transform);
  // The null runtime aborts on this method, unlike the absolute form above, so code that calls it
  // cannot run against that runtime as it stands.
  overlay->SetOverlayTransformTrackedDeviceRelative(handle, vr::k_unTrackedDeviceIndex_Hmd,
                                                    &transform);
  overlay->ShowOverlay(handle);
  overlay->HideOverlay(handle);
  bool dashboard = overlay->IsDashboardVisible();
  (void)dashboard;
  vr::VREvent_t event{};
  // The size tells the runtime how large the caller's event structure is, since that may differ
  // between header versions.
  overlay->PollNextOverlayEvent(handle, &event, sizeof event);
  bool quit = event.eventType == vr::VREvent_Quit;
  (void)quit;
  overlay->DestroyOverlay(handle);

  vr::IVRApplications* applications = vr::VRApplications();
  // Naming the constant requires the header to declare it, apart from the methods called through
  // the interface.
  const char* applicationsVersion = vr::IVRApplications_Version;
  (void)applicationsVersion;
  vr::EVRApplicationError appError = applications->AddApplicationManifest("m.vrmanifest", false);
  applications->RemoveApplicationManifest("m.vrmanifest");
  bool installed = applications->IsApplicationInstalled("key");
  applications->SetApplicationAutoLaunch("key", installed);
  bool autoLaunch = applications->GetApplicationAutoLaunch("key");
  (void)autoLaunch;
  char text[256];
  // This getter reports its error through the last pointer, while AddApplicationManifest returns
  // its error directly; both use the same type.
  applications->GetApplicationPropertyString("key", vr::VRApplicationProperty_BinaryPath_String,
                                             text, sizeof text, &appError);
  applications->GetApplicationPropertyString(
      "key", vr::VRApplicationProperty_WorkingDirectory_String, text, sizeof text, &appError);
  const char* appText = applications->GetApplicationsErrorNameFromEnum(appError);
  (void)appText;
  // The array exists to name the enumerators, so a header that lacks one of them is rejected.
  const vr::EVRApplicationError answers[] = {
      vr::VRApplicationError_None, vr::VRApplicationError_BufferTooSmall,
      vr::VRApplicationError_PropertyNotSet, vr::VRApplicationError_UnknownApplication,
      vr::VRApplicationError_InvalidApplication};
  (void)answers;
  vr::VR_Shutdown();
}
