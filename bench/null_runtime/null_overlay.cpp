// The null runtime's overlay interface ("IVROverlay_028"): every call the program makes succeeds
// at once and keeps nothing; the dashboard and the events come from the configuration.
#include "bench/null_runtime/null_runtime.h"

namespace vrnull {

namespace {

using namespace vr;

// Any event but the quit event: the program drains it and goes on.
constexpr uint32_t kPlainEventType = VREvent_MouseMove;

// The object has no fields of its own. Setters drop their arguments, CreateOverlay and
// PollNextOverlayEvent advance the shared NullState, and the dashboard and event answers come from
// NullConfig, so startConnection() resets all of its behaviour without rebuilding it. A pure
// virtual method of the interface needs an override here, real or through VRNULL_UNUSED; without
// one the class stays abstract and the static object in overlayInterface() does not compile.
class NullOverlay final : public IVROverlay {
 public:
  // Handles are numbered by pre-increment from lastHandle, which starts at 0: the first overlay of
  // a connection gets 1, the second 2. The first handle therefore differs from 0, OpenVR's invalid
  // handle. The key and name are ignored, so creating the same key twice succeeds and gives two
  // handles, where a real runtime reports the key as in use.
  EVROverlayError CreateOverlay(const char*, const char*, VROverlayHandle_t* handle) override {
    // With a null pointer the counter does not move, and the call still reports success.
    if (handle != nullptr) *handle = ++state().lastHandle;
    return VROverlayError_None;
  }
  // The handle is not looked up and lastHandle is not lowered, so a destroyed overlay's number is
  // not given out again in the same connection, and destroying an unknown handle succeeds too.
  EVROverlayError DestroyOverlay(VROverlayHandle_t) override { return VROverlayError_None; }
  // The same literal answers any error code, success included. A literal has static storage, so
  // the caller may keep the pointer and must not free it.
  const char* GetOverlayErrorNameFromEnum(EVROverlayError) override { return "VROverlayError"; }
  // The flag is not remembered. Its counterpart GetOverlayFlag aborts through VRNULL_UNUSED rather
  // than answer with a value that was not stored.
  EVROverlayError SetOverlayFlag(VROverlayHandle_t, VROverlayFlags, bool) override {
    return VROverlayError_None;
  }
  // The value is not range-checked: an alpha of 2.0 succeeds just as 0.5 does, so a run against
  // this class says nothing about whether the values passed are sensible.
  EVROverlayError SetOverlayAlpha(VROverlayHandle_t, float) override { return VROverlayError_None; }
  EVROverlayError SetOverlaySortOrder(VROverlayHandle_t, uint32_t) override {
    return VROverlayError_None;
  }
  EVROverlayError SetOverlayWidthInMeters(VROverlayHandle_t, float) override {
    return VROverlayError_None;
  }
  // The matrix is not read through its pointer, so it need not outlive the call, and copying its
  // 12 floats is no part of the measured cost.
  EVROverlayError SetOverlayTransformAbsolute(VROverlayHandle_t, ETrackingUniverseOrigin,
                                              const HmdMatrix34_t*) override {
    return VROverlayError_None;
  }
  // Visibility is not tracked, so showing and hiding may repeat or come in any order with the same
  // answer.
  EVROverlayError ShowOverlay(VROverlayHandle_t) override { return VROverlayError_None; }
  EVROverlayError HideOverlay(VROverlayHandle_t) override { return VROverlayError_None; }
  // The path is not opened: a missing picture is no error here, and neither file access nor image
  // decoding enters the figures.
  EVROverlayError SetOverlayFromFile(VROverlayHandle_t, const char*) override {
    return VROverlayError_None;
  }
  // The answer changes only when startConnection() reads the environment again, so it stays the
  // same from pass to pass within a connection.
  bool IsDashboardVisible() override { return config().dashboardOpen; }

  // Each drain finds eventsPerDrain plain events, then an empty queue; the quitAfterDrains-th
  // drain finds the quit event instead.
  bool PollNextOverlayEvent(VROverlayHandle_t, VREvent_t* event, uint32_t) override {
    // Both are references into the shared objects. One drain spans several calls, so the counters
    // have to outlive each call; a copy of the state would lose its increments on return.
    const NullConfig& answers = config();
    NullState& now = state();
    // The + 1 turns the number of finished drains into the number of the current one. With
    // quitAfterDrains at 3, two drains end normally, drainsDone is 2, and the next poll sees 2 + 1
    // >= 3. The test stands before the plain events, so none of them precede the quit event in
    // that drain. The check for 0 is needed because any count satisfies >= 0, which would quit on
    // the first poll.
    if (answers.quitAfterDrains != 0 && now.drainsDone + 1 >= answers.quitAfterDrains) {
      // No counter moves on this path, so each later poll of the connection returns the quit event
      // again and the queue does not become empty. A polling loop has to stop on the event itself
      // rather than wait for false.
      event->eventType = VREvent_Quit;
      return true;
    }
    // With eventsPerDrain at 2, successive polls return true, true, false while eventsThisDrain
    // goes 0, 1, 2 and back to 0. With the default of 0 the first poll already returns false.
    if (now.eventsThisDrain < answers.eventsPerDrain) {
      ++now.eventsThisDrain;
      // Only the type is filled in. The other fields keep what the caller had there, and the
      // pointer must not be null.
      event->eventType = kPlainEventType;
      return true;
    }
    // Returning false is what closes a drain, so a drain counts only once the caller has polled to
    // the empty queue. A caller that takes one event per pass would stretch one drain over several
    // passes and put off the quit event. The overlay handle is ignored, so polls for two overlays
    // share these counters and count as two drains if both are run to the end.
    now.eventsThisDrain = 0;
    ++now.drainsDone;
    return false;
  }

  // Each of these expands to an override that calls unusedMethod() with the method's name. That
  // function is [[noreturn]], so bodies with a return type need no return statement. Because of
  // override, the compiler rejects an entry whose name or parameter types do not match the header.
  // To bring a method into use, replace its entry with a real body.
  VRNULL_UNUSED(EVROverlayError, FindOverlay, const char*, VROverlayHandle_t*)
  VRNULL_UNUSED(EVROverlayError, CreateSubviewOverlay, VROverlayHandle_t, const char*, const char*,
                VROverlayHandle_t*)
  VRNULL_UNUSED(uint32_t, GetOverlayKey, VROverlayHandle_t, char*, uint32_t, EVROverlayError*)
  VRNULL_UNUSED(uint32_t, GetOverlayName, VROverlayHandle_t, char*, uint32_t, EVROverlayError*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayName, VROverlayHandle_t, const char*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayImageData, VROverlayHandle_t, void*, uint32_t, uint32_t*,
                uint32_t*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayRenderingPid, VROverlayHandle_t, uint32_t)
  VRNULL_UNUSED(uint32_t, GetOverlayRenderingPid, VROverlayHandle_t)
  VRNULL_UNUSED(EVROverlayError, GetOverlayFlag, VROverlayHandle_t, VROverlayFlags, bool*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayFlags, VROverlayHandle_t, uint32_t*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayColor, VROverlayHandle_t, float, float, float)
  VRNULL_UNUSED(EVROverlayError, GetOverlayColor, VROverlayHandle_t, float*, float*, float*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayAlpha, VROverlayHandle_t, float*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayTexelAspect, VROverlayHandle_t, float)
  VRNULL_UNUSED(EVROverlayError, GetOverlayTexelAspect, VROverlayHandle_t, float*)
  VRNULL_UNUSED(EVROverlayError, GetOverlaySortOrder, VROverlayHandle_t, uint32_t*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayWidthInMeters, VROverlayHandle_t, float*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayCurvature, VROverlayHandle_t, float)
  VRNULL_UNUSED(EVROverlayError, GetOverlayCurvature, VROverlayHandle_t, float*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayPreCurvePitch, VROverlayHandle_t, float)
  VRNULL_UNUSED(EVROverlayError, GetOverlayPreCurvePitch, VROverlayHandle_t, float*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayTextureColorSpace, VROverlayHandle_t, EColorSpace)
  VRNULL_UNUSED(EVROverlayError, GetOverlayTextureColorSpace, VROverlayHandle_t, EColorSpace*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayTextureBounds, VROverlayHandle_t,
                const VRTextureBounds_t*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayTextureBounds, VROverlayHandle_t, VRTextureBounds_t*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayTransformType, VROverlayHandle_t,
                VROverlayTransformType*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayTransformAbsolute, VROverlayHandle_t,
                ETrackingUniverseOrigin*, HmdMatrix34_t*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayTransformTrackedDeviceRelative, VROverlayHandle_t,
                TrackedDeviceIndex_t, const HmdMatrix34_t*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayTransformTrackedDeviceRelative, VROverlayHandle_t,
                TrackedDeviceIndex_t*, HmdMatrix34_t*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayTransformTrackedDeviceComponent, VROverlayHandle_t,
                TrackedDeviceIndex_t, const char*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayTransformTrackedDeviceComponent, VROverlayHandle_t,
                TrackedDeviceIndex_t*, char*, uint32_t)
  VRNULL_UNUSED(EVROverlayError, SetOverlayTransformCursor, VROverlayHandle_t, const HmdVector2_t*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayTransformCursor, VROverlayHandle_t, HmdVector2_t*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayTransformProjection, VROverlayHandle_t,
                ETrackingUniverseOrigin, const HmdMatrix34_t*, const VROverlayProjection_t*, EVREye)
  VRNULL_UNUSED(EVROverlayError, SetSubviewPosition, VROverlayHandle_t, float, float)
  VRNULL_UNUSED(bool, IsOverlayVisible, VROverlayHandle_t)
  VRNULL_UNUSED(EVROverlayError, GetTransformForOverlayCoordinates, VROverlayHandle_t,
                ETrackingUniverseOrigin, HmdVector2_t, HmdMatrix34_t*)
  VRNULL_UNUSED(EVROverlayError, WaitFrameSync, uint32_t)
  VRNULL_UNUSED(EVROverlayError, GetOverlayInputMethod, VROverlayHandle_t, VROverlayInputMethod*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayInputMethod, VROverlayHandle_t, VROverlayInputMethod)
  VRNULL_UNUSED(EVROverlayError, GetOverlayMouseScale, VROverlayHandle_t, HmdVector2_t*)
  VRNULL_UNUSED(EVROverlayError, SetOverlayMouseScale, VROverlayHandle_t, const HmdVector2_t*)
  VRNULL_UNUSED(bool, ComputeOverlayIntersection, VROverlayHandle_t,
                const VROverlayIntersectionParams_t*, VROverlayIntersectionResults_t*)
  VRNULL_UNUSED(bool, IsHoverTargetOverlay, VROverlayHandle_t)
  VRNULL_UNUSED(EVROverlayError, SetOverlayIntersectionMask, VROverlayHandle_t,
                VROverlayIntersectionMaskPrimitive_t*, uint32_t, uint32_t)
  VRNULL_UNUSED(EVROverlayError, TriggerLaserMouseHapticVibration, VROverlayHandle_t, float, float,
                float)
  VRNULL_UNUSED(EVROverlayError, SetOverlayCursor, VROverlayHandle_t, VROverlayHandle_t)
  VRNULL_UNUSED(EVROverlayError, SetOverlayCursorPositionOverride, VROverlayHandle_t,
                const HmdVector2_t*)
  VRNULL_UNUSED(EVROverlayError, ClearOverlayCursorPositionOverride, VROverlayHandle_t)
  VRNULL_UNUSED(EVROverlayError, SetOverlayTexture, VROverlayHandle_t, const Texture_t*)
  VRNULL_UNUSED(EVROverlayError, ClearOverlayTexture, VROverlayHandle_t)
  VRNULL_UNUSED(EVROverlayError, SetOverlayRaw, VROverlayHandle_t, void*, uint32_t, uint32_t,
                uint32_t)
  VRNULL_UNUSED(EVROverlayError, GetOverlayTexture, VROverlayHandle_t, void**, void*, uint32_t*,
                uint32_t*, uint32_t*, ETextureType*, EColorSpace*, VRTextureBounds_t*)
  VRNULL_UNUSED(EVROverlayError, ReleaseNativeOverlayHandle, VROverlayHandle_t, void*)
  VRNULL_UNUSED(EVROverlayError, GetOverlayTextureSize, VROverlayHandle_t, uint32_t*, uint32_t*)
  VRNULL_UNUSED(EVROverlayError, CreateDashboardOverlay, const char*, const char*,
                VROverlayHandle_t*, VROverlayHandle_t*)
  VRNULL_UNUSED(bool, IsActiveDashboardOverlay, VROverlayHandle_t)
  VRNULL_UNUSED(EVROverlayError, SetDashboardOverlaySceneProcess, VROverlayHandle_t, uint32_t)
  VRNULL_UNUSED(EVROverlayError, GetDashboardOverlaySceneProcess, VROverlayHandle_t, uint32_t*)
  VRNULL_UNUSED(void, ShowDashboard, const char*)
  VRNULL_UNUSED(TrackedDeviceIndex_t, GetPrimaryDashboardDevice)
  VRNULL_UNUSED(EVROverlayError, ShowKeyboard, EGamepadTextInputMode, EGamepadTextInputLineMode,
                uint32_t, const char*, uint32_t, const char*, uint64_t)
  VRNULL_UNUSED(EVROverlayError, ShowKeyboardForOverlay, VROverlayHandle_t, EGamepadTextInputMode,
                EGamepadTextInputLineMode, uint32_t, const char*, uint32_t, const char*, uint64_t)
  VRNULL_UNUSED(uint32_t, GetKeyboardText, char*, uint32_t)
  VRNULL_UNUSED(void, HideKeyboard)
  VRNULL_UNUSED(void, SetKeyboardTransformAbsolute, ETrackingUniverseOrigin, const HmdMatrix34_t*)
  VRNULL_UNUSED(void, SetKeyboardPositionForOverlay, VROverlayHandle_t, HmdRect2_t)
  VRNULL_UNUSED(VRMessageOverlayResponse, ShowMessageOverlay, const char*, const char*, const char*,
                const char*, const char*, const char*)
  VRNULL_UNUSED(void, CloseMessageOverlay)
};

}  // namespace

// The object is built on the first call and lasts until the process ends. Every call returns the
// same address, so a pointer kept from an earlier connection stays valid; the caller must not
// delete it.
IVROverlay* overlayInterface() {
  static NullOverlay overlay;
  return &overlay;
}

}  // namespace vrnull
