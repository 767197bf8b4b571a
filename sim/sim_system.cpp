// The system interface ("IVRSystem_023"): the head pose and the headset's connection as the
// runtime's state says; every other method is recorded as unexpected and answers as unsupported.
#include "sim/call_support.h"
#include "sim/frames.h"
#include "sim/head_motion.h"
#include "sim/runtime.h"
#include "sim/trace.h"

namespace sim {

namespace {

using namespace vr;

// The runtime's state as the frame renderer sees it.
SimView viewOf(SimState& state, const HmdMatrix34_t& headPose, bool poseValid) {
  SimView view;
  view.timeNs = simNowNs(state);
  view.poseValid = poseValid;
  view.headPose = headPose;
  view.dashboardOpen = state.dashboardOpen;
  for (const OverlayState& overlay : state.overlays) {
    SimOverlayView o;
    o.key = overlay.key;
    o.imagePath = overlay.imagePath;
    o.widthMeters = overlay.widthMeters;
    o.alpha = overlay.alpha;
    o.visible = overlay.visible;
    o.sortOrder = overlay.sortOrder;
    o.hasTransform = overlay.hasTransform;
    o.transform = overlay.transform;
    view.overlays.push_back(std::move(o));
  }
  return view;
}

// A property the runtime does not have.
template <class T>
T unexpectedProperty(const char* method, ETrackedPropertyError* error, T value) {
  if (error != nullptr) *error = TrackedProp_UnknownProperty;
  return unexpected(method, value);
}

class SimSystem final : public IVRSystem {
 public:
  void GetDeviceToAbsoluteTrackingPose(ETrackingUniverseOrigin origin, float predictedSeconds,
                                       TrackedDevicePose_t* poses, uint32_t count) override {
    SimState& state = stateNow();
    const HmdMatrix34_t head = headPoseAt(state.head, simNowNs(state));
    const bool valid = state.poseValid && state.headsetConnected;
    if (poses != nullptr) {
      for (uint32_t i = 0; i < count; ++i) poses[i] = TrackedDevicePose_t{};
      if (count > 0) {
        poses[0].mDeviceToAbsoluteTracking = head;
        poses[0].eTrackingResult =
            valid ? TrackingResult_Running_OK : TrackingResult_Running_OutOfRange;
        poses[0].bPoseIsValid = valid;
        poses[0].bDeviceIsConnected = state.headsetConnected;
      }
    }
    if (recording(state)) {
      recordCall(state, "GetDeviceToAbsoluteTrackingPose", 0,
                 argList(origin, predictedSeconds, count),
                 poses != nullptr && count > 0 ? (valid ? "pose valid" : "pose not valid") : "");
    }
    if (framesEnabled()) framesOnPoseQuery(viewOf(state, head, valid));
  }

  bool IsTrackedDeviceConnected(TrackedDeviceIndex_t device) override {
    SimState& state = stateNow();
    const bool connected = device == k_unTrackedDeviceIndex_Hmd && state.headsetConnected;
    if (recording(state)) {
      recordCall(state, "IsTrackedDeviceConnected", 0, argList(device), argText(connected));
    }
    return connected;
  }

  // Not used by the product.
  void GetRecommendedRenderTargetSize(uint32_t*, uint32_t*) override {
    unexpectedCall("GetRecommendedRenderTargetSize");
  }
  HmdMatrix44_t GetProjectionMatrix(EVREye, float, float) override {
    return unexpected("GetProjectionMatrix", HmdMatrix44_t{});
  }
  void GetProjectionRaw(EVREye, float*, float*, float*, float*) override {
    unexpectedCall("GetProjectionRaw");
  }
  bool ComputeDistortion(EVREye, float, float, DistortionCoordinates_t*) override {
    return unexpected("ComputeDistortion", false);
  }
  HmdMatrix34_t GetEyeToHeadTransform(EVREye) override {
    return unexpected("GetEyeToHeadTransform", HmdMatrix34_t{});
  }
  bool GetTimeSinceLastVsync(float*, uint64_t*) override {
    return unexpected("GetTimeSinceLastVsync", false);
  }
  int32_t GetD3D9AdapterIndex() override { return unexpected("GetD3D9AdapterIndex", 0); }
  void GetDXGIOutputInfo(int32_t*) override { unexpectedCall("GetDXGIOutputInfo"); }
  void GetOutputDevice(uint64_t*, ETextureType, VkInstance_T*) override {
    unexpectedCall("GetOutputDevice");
  }
  bool IsDisplayOnDesktop() override { return unexpected("IsDisplayOnDesktop", false); }
  bool SetDisplayVisibility(bool) override { return unexpected("SetDisplayVisibility", false); }
  HmdMatrix34_t GetSeatedZeroPoseToStandingAbsoluteTrackingPose() override {
    return unexpected("GetSeatedZeroPoseToStandingAbsoluteTrackingPose", HmdMatrix34_t{});
  }
  HmdMatrix34_t GetRawZeroPoseToStandingAbsoluteTrackingPose() override {
    return unexpected("GetRawZeroPoseToStandingAbsoluteTrackingPose", HmdMatrix34_t{});
  }
  uint32_t GetSortedTrackedDeviceIndicesOfClass(ETrackedDeviceClass, vr::TrackedDeviceIndex_t*,
                                                uint32_t, vr::TrackedDeviceIndex_t) override {
    return unexpected("GetSortedTrackedDeviceIndicesOfClass", 0u);
  }
  EDeviceActivityLevel GetTrackedDeviceActivityLevel(vr::TrackedDeviceIndex_t) override {
    return unexpected("GetTrackedDeviceActivityLevel", k_EDeviceActivityLevel_Unknown);
  }
  void ApplyTransform(TrackedDevicePose_t*, const TrackedDevicePose_t*,
                      const HmdMatrix34_t*) override {
    unexpectedCall("ApplyTransform");
  }
  vr::TrackedDeviceIndex_t GetTrackedDeviceIndexForControllerRole(
      vr::ETrackedControllerRole) override {
    return unexpected("GetTrackedDeviceIndexForControllerRole", k_unTrackedDeviceIndexInvalid);
  }
  vr::ETrackedControllerRole GetControllerRoleForTrackedDeviceIndex(
      vr::TrackedDeviceIndex_t) override {
    return unexpected("GetControllerRoleForTrackedDeviceIndex", TrackedControllerRole_Invalid);
  }
  ETrackedDeviceClass GetTrackedDeviceClass(vr::TrackedDeviceIndex_t) override {
    return unexpected("GetTrackedDeviceClass", TrackedDeviceClass_Invalid);
  }
  bool GetBoolTrackedDeviceProperty(vr::TrackedDeviceIndex_t, ETrackedDeviceProperty,
                                    ETrackedPropertyError* error) override {
    return unexpectedProperty("GetBoolTrackedDeviceProperty", error, false);
  }
  float GetFloatTrackedDeviceProperty(vr::TrackedDeviceIndex_t, ETrackedDeviceProperty,
                                      ETrackedPropertyError* error) override {
    return unexpectedProperty("GetFloatTrackedDeviceProperty", error, 0.0f);
  }
  int32_t GetInt32TrackedDeviceProperty(vr::TrackedDeviceIndex_t, ETrackedDeviceProperty,
                                        ETrackedPropertyError* error) override {
    return unexpectedProperty("GetInt32TrackedDeviceProperty", error, 0);
  }
  uint64_t GetUint64TrackedDeviceProperty(vr::TrackedDeviceIndex_t, ETrackedDeviceProperty,
                                          ETrackedPropertyError* error) override {
    return unexpectedProperty("GetUint64TrackedDeviceProperty", error, std::uint64_t{0});
  }
  HmdMatrix34_t GetMatrix34TrackedDeviceProperty(vr::TrackedDeviceIndex_t, ETrackedDeviceProperty,
                                                 ETrackedPropertyError* error) override {
    return unexpectedProperty("GetMatrix34TrackedDeviceProperty", error, HmdMatrix34_t{});
  }
  uint32_t GetArrayTrackedDeviceProperty(vr::TrackedDeviceIndex_t, ETrackedDeviceProperty,
                                         PropertyTypeTag_t, void*, uint32_t,
                                         ETrackedPropertyError* error) override {
    return unexpectedProperty("GetArrayTrackedDeviceProperty", error, 0u);
  }
  uint32_t GetStringTrackedDeviceProperty(vr::TrackedDeviceIndex_t, ETrackedDeviceProperty, char*,
                                          uint32_t, ETrackedPropertyError* error) override {
    return unexpectedProperty("GetStringTrackedDeviceProperty", error, 0u);
  }
  const char* GetPropErrorNameFromEnum(ETrackedPropertyError) override {
    return unexpected("GetPropErrorNameFromEnum", "");
  }
  bool PollNextEvent(VREvent_t*, uint32_t) override { return unexpected("PollNextEvent", false); }
  bool PollNextEventWithPose(ETrackingUniverseOrigin, VREvent_t*, uint32_t,
                             vr::TrackedDevicePose_t*) override {
    return unexpected("PollNextEventWithPose", false);
  }
  bool PollNextEventWithPoseAndOverlays(vr::ETrackingUniverseOrigin, VREvent_t*, uint32_t,
                                        TrackedDevicePose_t*, VROverlayHandle_t*) override {
    return unexpected("PollNextEventWithPoseAndOverlays", false);
  }
  const char* GetEventTypeNameFromEnum(EVREventType) override {
    return unexpected("GetEventTypeNameFromEnum", "");
  }
  HiddenAreaMesh_t GetHiddenAreaMesh(EVREye, EHiddenAreaMeshType) override {
    return unexpected("GetHiddenAreaMesh", HiddenAreaMesh_t{});
  }
  bool GetControllerState(vr::TrackedDeviceIndex_t, vr::VRControllerState_t*, uint32_t) override {
    return unexpected("GetControllerState", false);
  }
  bool GetControllerStateWithPose(ETrackingUniverseOrigin, vr::TrackedDeviceIndex_t,
                                  vr::VRControllerState_t*, uint32_t,
                                  TrackedDevicePose_t*) override {
    return unexpected("GetControllerStateWithPose", false);
  }
  void TriggerHapticPulse(vr::TrackedDeviceIndex_t, uint32_t, unsigned short) override {
    unexpectedCall("TriggerHapticPulse");
  }
  const char* GetButtonIdNameFromEnum(EVRButtonId) override {
    return unexpected("GetButtonIdNameFromEnum", "");
  }
  const char* GetControllerAxisTypeNameFromEnum(EVRControllerAxisType) override {
    return unexpected("GetControllerAxisTypeNameFromEnum", "");
  }
  bool IsInputAvailable() override { return unexpected("IsInputAvailable", false); }
  bool IsSteamVRDrawingControllers() override {
    return unexpected("IsSteamVRDrawingControllers", false);
  }
  bool ShouldApplicationPause() override { return unexpected("ShouldApplicationPause", false); }
  bool ShouldApplicationReduceRenderingWork() override {
    return unexpected("ShouldApplicationReduceRenderingWork", false);
  }
  vr::EVRFirmwareError PerformFirmwareUpdate(vr::TrackedDeviceIndex_t) override {
    return unexpected("PerformFirmwareUpdate", VRFirmwareError_Fail);
  }
  void AcknowledgeQuit_Exiting() override { unexpectedCall("AcknowledgeQuit_Exiting"); }
  uint32_t GetAppContainerFilePaths(char*, uint32_t) override {
    return unexpected("GetAppContainerFilePaths", 0u);
  }
  const char* GetRuntimeVersion() override { return unexpected("GetRuntimeVersion", ""); }
};

}  // namespace

IVRSystem* systemInterface() {
  static SimSystem system;
  return &system;
}

}  // namespace sim
