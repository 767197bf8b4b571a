// Start-up as an overlay application with the cursor and target overlays, and their release and
// the connection's, in a fixed order.
#include "vr/vr_lifetime.h"

#include "core/output_lines.h"
#include "core/runtime_advice.h"
#include "vr/vr_runtime.h"

bool initVr(GazeOverlayApp& app) {
  vr::EVRInitError initError = vr::VRInitError_None;
  app.vrSystem = vr::VR_Init(&initError, vr::VRApplication_Overlay, nullptr);
  if (initError != vr::VRInitError_None) {
    app.vrSystem = nullptr;
    writeErrLine(
        "Unable to init VR runtime: ", vr::VR_GetVRInitErrorAsEnglishDescription(initError),
        runtimeInitAdvice(initError));
    return false;
  }

  vr::IVROverlay* overlay = overlayInterface();
  if (overlay == nullptr) {
    writeErrLine("Could not get overlay interface");
    return false;
  }

  vr::EVROverlayError error =
      overlay->CreateOverlay(app.cursor.key.c_str(), app.cursor.name.c_str(), &app.cursor.handle);
  if (error != vr::VROverlayError_None) {
    writeErrLine("Failed to create overlay: ", overlay->GetOverlayErrorNameFromEnum(error));
    return false;
  }

  error =
      overlay->CreateOverlay(app.target.key.c_str(), app.target.name.c_str(), &app.target.handle);
  if (error != vr::VROverlayError_None) {
    writeErrLine("Failed to create target overlay: ", overlay->GetOverlayErrorNameFromEnum(error));
    return false;
  }
  return true;
}

void shutdownVr(GazeOverlayApp& app) {
  // Results are not examined: the connection is ended whether or not the overlays could be.
  if (vr::IVROverlay* overlay = overlayInterface(); overlay != nullptr) {
    for (const OverlaySlot* slot : {&app.cursor, &app.target}) {
      if (slot->handle != 0) {
        overlay->HideOverlay(slot->handle);
        overlay->DestroyOverlay(slot->handle);
      }
    }
  }

  if (app.vrSystem != nullptr) {
    vr::VR_Shutdown();
    app.vrSystem = nullptr;
  }
}
