// A client library of our own that is not the stand-in runtime: the SDK's C entry points, each
// answering "no runtime here". The package test lays it out as an upstream SDK's openvr_api.dll,
// so that packaging can be tried on a machine without the real one.
#include <openvr.h>

#include <cstdint>

namespace {
constexpr auto kNoRuntime = vr::VRInitError_Init_InstallationNotFound;
}

VR_INTERFACE std::uint32_t VR_CALLTYPE VR_InitInternal2(vr::EVRInitError* peError,
                                                        vr::EVRApplicationType /*type*/,
                                                        const char* /*startupInfo*/) {
  if (peError != nullptr) {
    *peError = kNoRuntime;
  }
  return 0;
}

VR_INTERFACE void VR_CALLTYPE VR_ShutdownInternal() {}

VR_INTERFACE void* VR_CALLTYPE VR_GetGenericInterface(const char* /*version*/,
                                                      vr::EVRInitError* peError) {
  if (peError != nullptr) {
    *peError = vr::VRInitError_Init_NotInitialized;
  }
  return nullptr;
}

VR_INTERFACE bool VR_CALLTYPE VR_IsInterfaceVersionValid(const char* /*version*/) { return false; }

VR_INTERFACE std::uint32_t VR_CALLTYPE VR_GetInitToken() { return 0; }

VR_INTERFACE const char* VR_CALLTYPE VR_GetVRInitErrorAsEnglishDescription(vr::EVRInitError) {
  return "No runtime in the package test's client library";
}

VR_INTERFACE const char* VR_CALLTYPE VR_GetVRInitErrorAsSymbol(vr::EVRInitError) {
  return "VRInitError_Init_InstallationNotFound";
}

VR_INTERFACE bool VR_CALLTYPE VR_IsHmdPresent() { return false; }

VR_INTERFACE bool VR_CALLTYPE VR_IsRuntimeInstalled() { return false; }

VR_INTERFACE bool VR_GetRuntimePath(char* /*buffer*/, std::uint32_t /*size*/,
                                    std::uint32_t* required) {
  if (required != nullptr) {
    *required = 0;
  }
  return false;
}
