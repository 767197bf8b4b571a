// The null runtime's system interface ("IVRSystem_023"): the headset is always connected and its
// pose is fixed; nothing else is used.
#include "bench/null_runtime/null_runtime.h"

namespace vrnull {

namespace {

using namespace vr;

// The head at 1.7 m, looking ahead and 30 degrees down, so that both overlays are placed and the
// fade is part way.
constexpr HmdMatrix34_t kHeadPose{
    {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.8660254f, 0.5f, 1.7f}, {0.0f, -0.5f, 0.8660254f, 0.0f}}};

// Answers come from the constant pose and config() alone, and NullState is not touched, so each
// pass of a connection gets the same input however many came before it. As in the overlay class, a
// method missing from the list below would leave the class abstract.
class NullSystem final : public IVRSystem {
 public:
  // Only the head's entry is written: the program reads no other, and a runtime that fills all
  // of them is measured against the stand-in runtime instead.
  void GetDeviceToAbsoluteTrackingPose(ETrackingUniverseOrigin, float, TrackedDevicePose_t* poses,
                                       uint32_t count) override {
    // A call without room for an entry returns with nothing written. The headset's index is 0 in
    // OpenVR, so a count of 1 is enough for the write below.
    if (poses == nullptr || count == 0) return;
    // The velocity fields are left as the caller had them, so code that starts to read them, or
    // entries of other devices, must not expect values from here.
    TrackedDevicePose_t& head = poses[k_unTrackedDeviceIndex_Hmd];
    // The fourth column is the position, so the height is the 1.7 in the second row. The third
    // column is the head's backward axis, (0, 0.5, 0.866). Forward is its negative, (0, -0.5,
    // -0.866), and asin(0.5) gives the 30 degrees below the horizon. The requested origin and
    // prediction time do not alter it.
    head.mDeviceToAbsoluteTracking = kHeadPose;
    // This stays at Running_OK even when the configuration marks the pose invalid, so
    // GAZE_NULL_POSE_VALID=0 affects only code that tests bPoseIsValid. The matrix above is filled
    // in either way.
    head.eTrackingResult = TrackingResult_Running_OK;
    head.bPoseIsValid = config().poseValid;
    // Connection is independent of validity: an invalid pose here means a headset that is present
    // but has no usable pose, not one that is unplugged.
    head.bDeviceIsConnected = true;
  }
  // This agrees with bDeviceIsConnected above for the headset. Any other index, even one beyond
  // the device limit, gives false, and no array is read with it.
  bool IsTrackedDeviceConnected(TrackedDeviceIndex_t index) override {
    return index == k_unTrackedDeviceIndex_Hmd;
  }

  // PollNextEvent is among these, so the program has to take its events, the quit event included,
  // from PollNextOverlayEvent of the overlay interface. Polling the system interface would abort
  // the process. The device property getters abort too, so a new query for, say, a headset's name
  // needs a real answer here before it can be benchmarked.
  VRNULL_UNUSED(void, GetRecommendedRenderTargetSize, uint32_t*, uint32_t*)
  VRNULL_UNUSED(HmdMatrix44_t, GetProjectionMatrix, EVREye, float, float)
  VRNULL_UNUSED(void, GetProjectionRaw, EVREye, float*, float*, float*, float*)
  VRNULL_UNUSED(bool, ComputeDistortion, EVREye, float, float, DistortionCoordinates_t*)
  VRNULL_UNUSED(HmdMatrix34_t, GetEyeToHeadTransform, EVREye)
  VRNULL_UNUSED(bool, GetTimeSinceLastVsync, float*, uint64_t*)
  VRNULL_UNUSED(int32_t, GetD3D9AdapterIndex)
  VRNULL_UNUSED(void, GetDXGIOutputInfo, int32_t*)
  VRNULL_UNUSED(void, GetOutputDevice, uint64_t*, ETextureType, VkInstance_T*)
  VRNULL_UNUSED(bool, IsDisplayOnDesktop)
  VRNULL_UNUSED(bool, SetDisplayVisibility, bool)
  VRNULL_UNUSED(HmdMatrix34_t, GetSeatedZeroPoseToStandingAbsoluteTrackingPose)
  VRNULL_UNUSED(HmdMatrix34_t, GetRawZeroPoseToStandingAbsoluteTrackingPose)
  VRNULL_UNUSED(uint32_t, GetSortedTrackedDeviceIndicesOfClass, ETrackedDeviceClass,
                TrackedDeviceIndex_t*, uint32_t, TrackedDeviceIndex_t)
  VRNULL_UNUSED(EDeviceActivityLevel, GetTrackedDeviceActivityLevel, TrackedDeviceIndex_t)
  VRNULL_UNUSED(void, ApplyTransform, TrackedDevicePose_t*, const TrackedDevicePose_t*,
                const HmdMatrix34_t*)
  VRNULL_UNUSED(TrackedDeviceIndex_t, GetTrackedDeviceIndexForControllerRole,
                ETrackedControllerRole)
  VRNULL_UNUSED(ETrackedControllerRole, GetControllerRoleForTrackedDeviceIndex,
                TrackedDeviceIndex_t)
  VRNULL_UNUSED(ETrackedDeviceClass, GetTrackedDeviceClass, TrackedDeviceIndex_t)
  VRNULL_UNUSED(bool, GetBoolTrackedDeviceProperty, TrackedDeviceIndex_t, ETrackedDeviceProperty,
                ETrackedPropertyError*)
  VRNULL_UNUSED(float, GetFloatTrackedDeviceProperty, TrackedDeviceIndex_t, ETrackedDeviceProperty,
                ETrackedPropertyError*)
  VRNULL_UNUSED(int32_t, GetInt32TrackedDeviceProperty, TrackedDeviceIndex_t,
                ETrackedDeviceProperty, ETrackedPropertyError*)
  VRNULL_UNUSED(uint64_t, GetUint64TrackedDeviceProperty, TrackedDeviceIndex_t,
                ETrackedDeviceProperty, ETrackedPropertyError*)
  VRNULL_UNUSED(HmdMatrix34_t, GetMatrix34TrackedDeviceProperty, TrackedDeviceIndex_t,
                ETrackedDeviceProperty, ETrackedPropertyError*)
  VRNULL_UNUSED(uint32_t, GetArrayTrackedDeviceProperty, TrackedDeviceIndex_t,
                ETrackedDeviceProperty, PropertyTypeTag_t, void*, uint32_t, ETrackedPropertyError*)
  VRNULL_UNUSED(uint32_t, GetStringTrackedDeviceProperty, TrackedDeviceIndex_t,
                ETrackedDeviceProperty, char*, uint32_t, ETrackedPropertyError*)
  VRNULL_UNUSED(const char*, GetPropErrorNameFromEnum, ETrackedPropertyError)
  VRNULL_UNUSED(bool, PollNextEvent, VREvent_t*, uint32_t)
  VRNULL_UNUSED(bool, PollNextEventWithPose, ETrackingUniverseOrigin, VREvent_t*, uint32_t,
                TrackedDevicePose_t*)
  VRNULL_UNUSED(bool, PollNextEventWithPoseAndOverlays, ETrackingUniverseOrigin, VREvent_t*,
                uint32_t, TrackedDevicePose_t*, VROverlayHandle_t*)
  VRNULL_UNUSED(const char*, GetEventTypeNameFromEnum, EVREventType)
  VRNULL_UNUSED(HiddenAreaMesh_t, GetHiddenAreaMesh, EVREye, EHiddenAreaMeshType)
  VRNULL_UNUSED(bool, GetControllerState, TrackedDeviceIndex_t, VRControllerState_t*, uint32_t)
  VRNULL_UNUSED(bool, GetControllerStateWithPose, ETrackingUniverseOrigin, TrackedDeviceIndex_t,
                VRControllerState_t*, uint32_t, TrackedDevicePose_t*)
  VRNULL_UNUSED(void, TriggerHapticPulse, TrackedDeviceIndex_t, uint32_t, unsigned short)
  VRNULL_UNUSED(const char*, GetButtonIdNameFromEnum, EVRButtonId)
  VRNULL_UNUSED(const char*, GetControllerAxisTypeNameFromEnum, EVRControllerAxisType)
  VRNULL_UNUSED(bool, IsInputAvailable)
  VRNULL_UNUSED(bool, IsSteamVRDrawingControllers)
  VRNULL_UNUSED(bool, ShouldApplicationPause)
  VRNULL_UNUSED(bool, ShouldApplicationReduceRenderingWork)
  VRNULL_UNUSED(EVRFirmwareError, PerformFirmwareUpdate, TrackedDeviceIndex_t)
  VRNULL_UNUSED(void, AcknowledgeQuit_Exiting)
  VRNULL_UNUSED(uint32_t, GetAppContainerFilePaths, char*, uint32_t)
  VRNULL_UNUSED(const char*, GetRuntimeVersion)
};

}  // namespace

// The static object is shared by all connections of the process. That is sound because it holds no
// data of its own; what differs between connections is read from config() at each call.
IVRSystem* systemInterface() {
  static NullSystem system;
  return &system;
}

}  // namespace vrnull
