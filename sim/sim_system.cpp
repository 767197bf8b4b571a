// The system interface ("IVRSystem_023"): the head pose and the headset's connection as the
// runtime's state says; every other method is recorded as unexpected and answers as unsupported.
#include "sim/call_support.h"
#include "sim/frame_view.h"
#include "sim/head_motion.h"
#include "sim/render/frames.h"
#include "sim/runtime.h"
#include "sim/trace.h"

namespace sim {

namespace {

using namespace vr;

// A property the runtime does not have.
template <class T>
T unexpectedProperty(const char* method, ETrackedPropertyError* error, T value) {
  // The error pointer may be null. When it is given, it tells the caller that the value returned
  // is a filler and not a property that really reads false or 0.
  if (error != nullptr) *error = TrackedProp_UnknownProperty;
  return unexpected(method, value);
}

// Has no data members: what its methods report comes from the shared SimState, so a reset or a
// scenario step shows in the next answer without touching this object. Each pure virtual of
// IVRSystem needs an override here, or the class stays abstract and systemInterface() cannot
// create it.
class SimSystem final : public IVRSystem {
 public:
  // Only the headset is simulated, in slot 0. With count 3, poses[0] gets the head and poses[1]
  // and poses[2] stay cleared. The origin and predictedSeconds reach the trace but do not alter
  // the pose, which is the one for the present moment.
  void GetDeviceToAbsoluteTrackingPose(ETrackingUniverseOrigin origin, float predictedSeconds,
                                       TrackedDevicePose_t* poses, uint32_t count) override {
    SimState& state = stateNow();
    // Worked out even when poses is null, because the frame hook at the end needs it too. Until
    // the clock has started, simNowNs() gives 0, so the motion is taken at its beginning.
    const HmdMatrix34_t head = headPoseAt(state.head, simNowNs(state));
    // Both conditions must hold. With poseValid true and the headset disconnected, the pose is out
    // of range and not valid; with poseValid false and the headset connected, it is also not
    // valid, but the device still counts as connected.
    const bool valid = state.poseValid && state.headsetConnected;
    if (poses != nullptr) {
      // Clears the caller's whole array first, so that slots past the headset read as not
      // connected and not valid instead of keeping old contents.
      for (uint32_t i = 0; i < count; ++i) poses[i] = TrackedDevicePose_t{};
      // A count of 0 leaves no slot 0, and writing one would go past the caller's array.
      if (count > 0) {
        // The matrix is filled in even when the pose is not valid, so a reader has to go by
        // bPoseIsValid.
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
    // A query with a null or empty array counts as well. The flag is set before the state goes to
    // frameView().
    state.poseQueried = true;
    // Passes on the same head and validity the caller was given; computing them again would use a
    // later clock time and could differ for a moving head.
    if (render::framesEnabled()) render::framesOnPoseQuery(frameView(state, head, valid));
  }

  bool IsTrackedDeviceConnected(TrackedDeviceIndex_t device) override {
    SimState& state = stateNow();
    // Any index other than the headset's is reported as not connected. A lost pose alone does not
    // matter here, since poseValid is not consulted.
    const bool connected = device == k_unTrackedDeviceIndex_Hmd && state.headsetConnected;
    if (recording(state)) {
      recordCall(state, "IsTrackedDeviceConnected", 0, argList(device), argText(connected));
    }
    return connected;
  }

  // The events queued for no overlay in particular, as a background application polls them.
  bool PollNextEvent(VREvent_t* event, uint32_t eventBytes) override {
    SimState& state = stateNow();
    bool delivered = false;
    std::uint32_t type = 0;
    // takeQueuedEvent() writes a whole VREvent_t, so the caller's size has to match exactly.
    // Otherwise the answer is false, and both the queue and the caller's buffer stay as they were.
    if (event != nullptr && eventBytes == sizeof(VREvent_t)) {
      // Handle 0 matches only entries queued with handle 0. If the queue holds one for overlay 5
      // and then one for 0, the second is taken and the first stays. Taking erases the entry, and
      // an overlay's poll can also take entries with handle 0, so whichever polls first gets it.
      delivered = takeQueuedEvent(state, 0, *event);
      // The event is read only after a delivery; without one it still holds whatever the caller
      // left there.
      type = delivered ? event->eventType : 0;
    }
    if (recording(state)) {
      recordCall(state, "PollNextEvent", 0, argList(eventBytes),
                 delivered ? argText(type) : "false");
    }
    return delivered;
  }

  // Leaves only a trace entry; the connection and session flags are not changed.
  void AcknowledgeQuit_Exiting() override {
    SimState& state = stateNow();
    if (recording(state)) recordCall(state, "AcknowledgeQuit_Exiting", 0, "", "");
  }

  // Not used by the product.
  SIM_UNEXPECTED_VOID(GetRecommendedRenderTargetSize, uint32_t*, uint32_t*);
  SIM_UNEXPECTED(HmdMatrix44_t, GetProjectionMatrix, HmdMatrix44_t{}, EVREye, float, float);
  SIM_UNEXPECTED_VOID(GetProjectionRaw, EVREye, float*, float*, float*, float*);
  SIM_UNEXPECTED(bool, ComputeDistortion, false, EVREye, float, float, DistortionCoordinates_t*);
  SIM_UNEXPECTED(HmdMatrix34_t, GetEyeToHeadTransform, HmdMatrix34_t{}, EVREye);
  SIM_UNEXPECTED(bool, GetTimeSinceLastVsync, false, float*, uint64_t*);
  SIM_UNEXPECTED(int32_t, GetD3D9AdapterIndex, 0);
  SIM_UNEXPECTED_VOID(GetDXGIOutputInfo, int32_t*);
  SIM_UNEXPECTED_VOID(GetOutputDevice, uint64_t*, ETextureType, VkInstance_T*);
  SIM_UNEXPECTED(bool, IsDisplayOnDesktop, false);
  SIM_UNEXPECTED(bool, SetDisplayVisibility, false, bool);
  SIM_UNEXPECTED(HmdMatrix34_t, GetSeatedZeroPoseToStandingAbsoluteTrackingPose, HmdMatrix34_t{});
  SIM_UNEXPECTED(HmdMatrix34_t, GetRawZeroPoseToStandingAbsoluteTrackingPose, HmdMatrix34_t{});
  SIM_UNEXPECTED(uint32_t, GetSortedTrackedDeviceIndicesOfClass, 0u, ETrackedDeviceClass,
                 vr::TrackedDeviceIndex_t*, uint32_t, vr::TrackedDeviceIndex_t);
  SIM_UNEXPECTED(EDeviceActivityLevel, GetTrackedDeviceActivityLevel,
                 k_EDeviceActivityLevel_Unknown, vr::TrackedDeviceIndex_t);
  SIM_UNEXPECTED_VOID(ApplyTransform, TrackedDevicePose_t*, const TrackedDevicePose_t*,
                      const HmdMatrix34_t*);
  // The fallback is the invalid index and not 0, because 0 is the headset's own index.
  SIM_UNEXPECTED(vr::TrackedDeviceIndex_t, GetTrackedDeviceIndexForControllerRole,
                 k_unTrackedDeviceIndexInvalid, vr::ETrackedControllerRole);
  SIM_UNEXPECTED(vr::ETrackedControllerRole, GetControllerRoleForTrackedDeviceIndex,
                 TrackedControllerRole_Invalid, vr::TrackedDeviceIndex_t);
  SIM_UNEXPECTED(ETrackedDeviceClass, GetTrackedDeviceClass, TrackedDeviceClass_Invalid,
                 vr::TrackedDeviceIndex_t);
  // The property getters are written out because they must also fill the error argument, which
  // unexpectedProperty() does.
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
    // The type is spelled out because the template takes its return type from this argument; a
    // plain 0 would make it int.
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
  // The caller's buffer is not written, not even with a terminator, so the returned length of 0
  // and the error are all there is to go by.
  uint32_t GetStringTrackedDeviceProperty(vr::TrackedDeviceIndex_t, ETrackedDeviceProperty, char*,
                                          uint32_t, ETrackedPropertyError* error) override {
    return unexpectedProperty("GetStringTrackedDeviceProperty", error, 0u);
  }
  SIM_UNEXPECTED(const char*, GetPropErrorNameFromEnum, "", ETrackedPropertyError);
  SIM_UNEXPECTED(bool, PollNextEventWithPose, false, ETrackingUniverseOrigin, VREvent_t*, uint32_t,
                 vr::TrackedDevicePose_t*);
  SIM_UNEXPECTED(bool, PollNextEventWithPoseAndOverlays, false, vr::ETrackingUniverseOrigin,
                 VREvent_t*, uint32_t, TrackedDevicePose_t*, VROverlayHandle_t*);
  SIM_UNEXPECTED(const char*, GetEventTypeNameFromEnum, "", EVREventType);
  SIM_UNEXPECTED(HiddenAreaMesh_t, GetHiddenAreaMesh, HiddenAreaMesh_t{}, EVREye,
                 EHiddenAreaMeshType);
  SIM_UNEXPECTED(bool, GetControllerState, false, vr::TrackedDeviceIndex_t,
                 vr::VRControllerState_t*, uint32_t);
  SIM_UNEXPECTED(bool, GetControllerStateWithPose, false, ETrackingUniverseOrigin,
                 vr::TrackedDeviceIndex_t, vr::VRControllerState_t*, uint32_t,
                 TrackedDevicePose_t*);
  SIM_UNEXPECTED_VOID(TriggerHapticPulse, vr::TrackedDeviceIndex_t, uint32_t, unsigned short);
  SIM_UNEXPECTED(const char*, GetButtonIdNameFromEnum, "", EVRButtonId);
  SIM_UNEXPECTED(const char*, GetControllerAxisTypeNameFromEnum, "", EVRControllerAxisType);
  SIM_UNEXPECTED(bool, IsInputAvailable, false);
  SIM_UNEXPECTED(bool, IsSteamVRDrawingControllers, false);
  SIM_UNEXPECTED(bool, ShouldApplicationPause, false);
  SIM_UNEXPECTED(bool, ShouldApplicationReduceRenderingWork, false);
  SIM_UNEXPECTED(vr::EVRFirmwareError, PerformFirmwareUpdate, VRFirmwareError_Fail,
                 vr::TrackedDeviceIndex_t);
  SIM_UNEXPECTED(uint32_t, GetAppContainerFilePaths, 0u, char*, uint32_t);
  SIM_UNEXPECTED(const char*, GetRuntimeVersion, "");
};

}  // namespace

// Created on the first call and kept until the library is unloaded. Callers share the one object
// and must not delete it; the pointer stays good across resetState(), which replaces only the
// state.
IVRSystem* systemInterface() {
  static SimSystem system;
  return &system;
}

}  // namespace sim
