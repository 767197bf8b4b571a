// The overlay interface ("IVROverlay_028"): the methods the product uses act on the runtime's
// overlays as a runtime does; every other method is recorded as unexpected and refused.
#include <cmath>
#include <cstring>

#include "sim/call_support.h"
#include "sim/frame_view.h"
#include "sim/names.h"
#include "sim/png_image.h"
#include "sim/render/frames.h"
#include "sim/runtime.h"
#include "sim/trace.h"

namespace sim {

namespace {

using namespace vr;

// The error of the first refusal rule that matches, or VROverlayError_None.
EVROverlayError refusal(SimState& state, const char* method, const char* key,
                        VROverlayHandle_t handle) {
  // Read once, so that all rules are judged at the same moment.
  const std::int64_t now = simNowNs(state);
  // Rules are tried in list order, and an unset field matches anything. Take a first rule for "*"
  // from 5 s on and a second one for "ShowOverlay" from the start: a ShowOverlay at 2 s skips the
  // first and gets the error of the second, while at 6 s the first decides.
  for (const OverlayFault& fault : state.overlayFaults) {
    if (fault.method != "*" && fault.method != method) continue;
    // A rule tied to a key cannot match a handle that names no overlay, because lookUp then has no
    // key to pass.
    if (!fault.key.empty() && (key == nullptr || fault.key != key)) continue;
    if (fault.handle != 0 && fault.handle != handle) continue;
    if (now < fault.fromNs) continue;
    // The search ends here even when the rule's error is VROverlayError_None, so such a rule lets
    // its calls through past the rules after it.
    return fault.error;
  }
  return VROverlayError_None;
}

// The overlay a handle names, or the error that refuses the call: a matching refusal rule
// first, then an unknown handle.
EVROverlayError lookUp(SimState& state, const char* method, VROverlayHandle_t handle,
                       OverlayState*& overlay) {
  // Found before the rules are asked, because rules tied to a key need the overlay's key. The
  // caller's pointer is set even when the call is refused, so the error decides whether it may be
  // used. It points into state.overlays and holds only until that list changes.
  overlay = findOverlay(state, handle);
  const EVROverlayError refused =
      refusal(state, method, overlay != nullptr ? overlay->key.c_str() : nullptr, handle);
  if (refused != VROverlayError_None) return refused;
  return overlay != nullptr ? VROverlayError_None : VROverlayError_InvalidHandle;
}

// Why a new overlay with `key` and `name` cannot be made, or VROverlayError_None.
EVROverlayError creationError(SimState& state, const char* key, const char* name) {
  // Both strings must exist before the length checks below, since strlen cannot take null.
  if (key == nullptr || name == nullptr) return VROverlayError_InvalidParameter;
  // There is no handle yet, so 0 is passed, and a rule tied to a particular handle does not match
  // a creation.
  if (const EVROverlayError refused = refusal(state, "CreateOverlay", key, 0);
      refused != VROverlayError_None) {
    return refused;
  }
  // The limits include the NUL. With the key limit of 128, a key of 127 characters passes and one
  // of 128 is too long.
  if (std::strlen(key) + 1 > k_unVROverlayMaxKeyLength) return VROverlayError_KeyTooLong;
  if (std::strlen(name) + 1 > k_unVROverlayMaxNameLength) return VROverlayError_NameTooLong;
  // A key is unique only among the overlays that exist now; destroying its overlay frees it for a
  // new one.
  if (findOverlayByKey(state, key) != nullptr) return VROverlayError_KeyInUse;
  return VROverlayError_None;
}

// A method the runtime does not support, with an error out-parameter.
template <class T>
T unexpectedWithError(const char* method, EVROverlayError* error, T value) {
  // The error goes out only if the caller asked for it; the return value is given either way.
  if (error != nullptr) *error = VROverlayError_RequestFailed;
  return unexpected(method, value);
}

// Records a call on `handle` with its arguments and gives back its error.
template <class... Args>
EVROverlayError answer(SimState& state, const char* method, VROverlayHandle_t handle,
                       EVROverlayError error, const Args&... args) {
  // The strings are built inside the condition, so a quiet run does not pay for formatting them.
  // The handle is put in front here, and callers pass just the inputs that follow it.
  if (recording(state)) recordCall(state, method, handle, argList(handle, args...), argText(error));
  return error;
}

// An overlay method the product does not use, refused as a runtime without it would.
#define SIM_REFUSED(name, ...) \
  SIM_UNEXPECTED(EVROverlayError, name, VROverlayError_RequestFailed, __VA_ARGS__)

// The setters share one shape: lookUp gives the error, checks of the arguments run only while
// there is none, the overlay changes only if there still is none, and answer records the call and
// returns the error. A new setter should keep that order, because it is what makes a refused call
// change nothing. The class has no fields; overlays and events live in SimState, and
// overlaysChanged is called after a removal or a change of alpha, transform or visibility.
class SimOverlay final : public IVROverlay {
 public:
  EVROverlayError CreateOverlay(const char* key, const char* name,
                                VROverlayHandle_t* handleOut) override {
    SimState& state = stateNow();
    // A null handleOut is refused before creationError runs, so it gives
    // VROverlayError_InvalidParameter even when a refusal rule would have matched.
    const EVROverlayError error =
        handleOut == nullptr ? VROverlayError_InvalidParameter : creationError(state, key, name);
    VROverlayHandle_t handle = k_ulOverlayHandleInvalid;
    if (error == VROverlayError_None) {
      // Handles come from a counter and not from the position in the list, so a handle kept from a
      // destroyed overlay does not come to name the next one created.
      handle = state.nextHandle++;
      OverlayState overlay;
      overlay.handle = handle;
      overlay.key = key;
      overlay.name = name;
      // Appending keeps the list in creation order, which SimControl::overlays() promises. It may
      // also move the elements, so pointers from an earlier lookup do not survive it.
      state.overlays.push_back(std::move(overlay));
    }
    // A refused creation leaves no usable handle behind.
    if (handleOut != nullptr) *handleOut = handle;
    if (recording(state)) {
      recordCall(state, "CreateOverlay", handle, argList(key, name), argText(error));
    }
    return error;
  }

  // Removes the overlay and the events queued for its handle. Events queued with handle 0 stay,
  // since they are for whichever overlay polls next.
  EVROverlayError DestroyOverlay(VROverlayHandle_t handle) override {
    SimState& state = stateNow();
    OverlayState* overlay = nullptr;
    const EVROverlayError error = lookUp(state, "DestroyOverlay", handle, overlay);
    if (error == VROverlayError_None) {
      // The pointer's distance from data() is the index: 2 for the third overlay. Erasing moves
      // the later overlays down, which keeps the creation order but leaves the pointer no longer
      // naming this overlay, so nothing below uses it.
      state.overlays.erase(state.overlays.begin() + (overlay - state.overlays.data()));
      // Events meant for it go with it.
      std::erase_if(state.events, [&](const QueuedEvent& e) { return e.handle == handle; });
      overlaysChanged(state);
    }
    return answer(state, "DestroyOverlay", handle, error);
  }

  const char* GetOverlayErrorNameFromEnum(EVROverlayError error) override {
    SimState& state = stateNow();
    const char* name = overlayErrorName(error);
    // As with the application errors, a value without a name still gives the caller a printable
    // string.
    if (name == nullptr) name = "VROverlayError_Unknown";
    if (recording(state)) {
      recordCall(state, "GetOverlayErrorNameFromEnum", 0, argList(error), argText(name));
    }
    return name;
  }

  EVROverlayError SetOverlayFlag(VROverlayHandle_t handle, VROverlayFlags flag,
                                 bool enabled) override {
    SimState& state = stateNow();
    OverlayState* overlay = nullptr;
    EVROverlayError error = lookUp(state, "SetOverlayFlag", handle, overlay);
    // Subtracting 1 and masking clears the lowest set bit, so a single bit leaves nothing: 8 & 7
    // is 0 and passes, while 6 & 5 is 4 and is refused. Zero would pass that test too, so it is
    // ruled out on its own.
    const auto bits = static_cast<std::uint32_t>(flag);
    // A flag is one bit of the 32-bit flag word.
    if (error == VROverlayError_None && (bits == 0 || (bits & (bits - 1)) != 0)) {
      error = VROverlayError_InvalidParameter;
    }
    if (error == VROverlayError_None) {
      // Changes just the named bit: clearing 4 in a flag word of 5 leaves 1. Setting a bit twice
      // or clearing one that is not set has no effect.
      overlay->flags = enabled ? (overlay->flags | bits) : (overlay->flags & ~bits);
    }
    return answer(state, "SetOverlayFlag", handle, error, flag, enabled);
  }

  EVROverlayError SetOverlayAlpha(VROverlayHandle_t handle, float alpha) override {
    SimState& state = stateNow();
    OverlayState* overlay = nullptr;
    EVROverlayError error = lookUp(state, "SetOverlayAlpha", handle, overlay);
    // NaN and infinities are refused. A finite value is stored as given, without being clamped to
    // the range from 0 to 1.
    if (error == VROverlayError_None && !std::isfinite(alpha)) {
      error = VROverlayError_InvalidParameter;
    }
    if (error == VROverlayError_None) {
      overlay->alpha = alpha;
      overlaysChanged(state);
    }
    return answer(state, "SetOverlayAlpha", handle, error, alpha);
  }

  EVROverlayError SetOverlaySortOrder(VROverlayHandle_t handle, uint32_t sortOrder) override {
    SimState& state = stateNow();
    OverlayState* overlay = nullptr;
    const EVROverlayError error = lookUp(state, "SetOverlaySortOrder", handle, overlay);
    // Any 32-bit value is a usable order, so there is no further check after the lookup.
    if (error == VROverlayError_None) overlay->sortOrder = sortOrder;
    return answer(state, "SetOverlaySortOrder", handle, error, sortOrder);
  }

  EVROverlayError SetOverlayWidthInMeters(VROverlayHandle_t handle, float widthMeters) override {
    SimState& state = stateNow();
    OverlayState* overlay = nullptr;
    EVROverlayError error = lookUp(state, "SetOverlayWidthInMeters", handle, overlay);
    // Zero is a valid width; a negative, infinite or NaN width is refused and the old one stays.
    if (error == VROverlayError_None && !(std::isfinite(widthMeters) && widthMeters >= 0.0f)) {
      error = VROverlayError_InvalidParameter;
    }
    if (error == VROverlayError_None) overlay->widthMeters = widthMeters;
    return answer(state, "SetOverlayWidthInMeters", handle, error, widthMeters);
  }

  EVROverlayError SetOverlayTransformAbsolute(VROverlayHandle_t handle,
                                              ETrackingUniverseOrigin origin,
                                              const HmdMatrix34_t* transform) override {
    SimState& state = stateNow();
    OverlayState* overlay = nullptr;
    EVROverlayError error = lookUp(state, "SetOverlayTransformAbsolute", handle, overlay);
    // The name lookup serves as the range check: an origin without a name is not one the runtime
    // knows. The null test protects the copy below.
    if (error == VROverlayError_None && (transform == nullptr || universeName(origin) == nullptr)) {
      error = VROverlayError_InvalidParameter;
    }
    if (error == VROverlayError_None) {
      overlay->hasTransform = true;
      overlay->transformUniverse = origin;
      // The matrix is copied, so the caller may reuse or free its own after the call.
      overlay->transform = *transform;
      // Only one kind of transform is in force, so setting this one switches the other off. The
      // old relative matrix stays stored but no longer counts.
      overlay->hasRelativeTransform = false;
      overlaysChanged(state);
    }
    return answer(state, "SetOverlayTransformAbsolute", handle, error, origin, transform);
  }

  EVROverlayError SetOverlayTransformTrackedDeviceRelative(
      VROverlayHandle_t handle, TrackedDeviceIndex_t device,
      const HmdMatrix34_t* transform) override {
    SimState& state = stateNow();
    OverlayState* overlay = nullptr;
    EVROverlayError error =
        lookUp(state, "SetOverlayTransformTrackedDeviceRelative", handle, overlay);
    // Only the range is checked: indices 0 to 63 pass, whether or not a device is connected there.
    // Index 0 is the headset.
    if (error == VROverlayError_None &&
        (transform == nullptr || device >= k_unMaxTrackedDeviceCount)) {
      error = VROverlayError_InvalidParameter;
    }
    if (error == VROverlayError_None) {
      overlay->hasRelativeTransform = true;
      overlay->relativeDevice = device;
      overlay->relativeTransform = *transform;
      // The counterpart of the line in SetOverlayTransformAbsolute; without it both flags could be
      // set and it would be unclear which transform holds.
      overlay->hasTransform = false;
      overlaysChanged(state);
    }
    return answer(state, "SetOverlayTransformTrackedDeviceRelative", handle, error, device,
                  transform);
  }

  EVROverlayError ShowOverlay(VROverlayHandle_t handle) override {
    return setVisible(handle, "ShowOverlay", true);
  }

  EVROverlayError HideOverlay(VROverlayHandle_t handle) override {
    return setVisible(handle, "HideOverlay", false);
  }

  // Hands out at most one event per call, so a caller repeats it until it answers false. The
  // answer is a bool, not an EVROverlayError, so refusal rules are not asked, and an unknown
  // handle simply gets false.
  bool PollNextOverlayEvent(VROverlayHandle_t handle, VREvent_t* event,
                            uint32_t eventBytes) override {
    SimState& state = stateNow();
    bool delivered = false;
    std::uint32_t type = 0;
    // A record of another size would be written past its end or left half-filled.
    if (event != nullptr && eventBytes == sizeof(VREvent_t) &&
        findOverlay(state, handle) != nullptr) {
      delivered = takeQueuedEvent(state, handle, *event);
      // The record is read only after a delivery; otherwise it may still hold whatever the caller
      // left in it.
      type = delivered ? event->eventType : 0;
    }
    if (recording(state)) {
      // The result in the trace is the type of the delivered event, which says more than a bare
      // true.
      recordCall(state, "PollNextOverlayEvent", handle, argList(handle, eventBytes),
                 delivered ? argText(type) : "false");
    }
    // Runs on each poll while frames are enabled, whether or not an event was delivered. It has to
    // stay ahead of framesFinish, so that the poll that delivers the quit is handled before the
    // frames end.
    if (render::framesEnabled()) framesOnEventPoll(state);
    // An application told to quit ends without shutting the runtime down, so its frames end
    // here, while their workers can still be waited for: a Windows process that has begun to
    // exit has lost them, and waiting at the library's unload would never end.
    if (delivered && type == VREvent_Quit) render::framesFinish();
    return delivered;
  }

  // Loads the picture into local values first, so a file that cannot be loaded leaves the overlay
  // with its earlier picture. The loader's error becomes the answer of the call.
  EVROverlayError SetOverlayFromFile(VROverlayHandle_t handle, const char* path) override {
    SimState& state = stateNow();
    OverlayState* overlay = nullptr;
    EVROverlayError error = lookUp(state, "SetOverlayFromFile", handle, overlay);
    if (error == VROverlayError_None) {
      std::uint32_t width = 0, height = 0;
      error = loadPngImage(path, width, height);
      if (error == VROverlayError_None) {
        // Path, width and height change together, so the stored size belongs to the stored path.
        overlay->imagePath = path;
        overlay->imageWidth = width;
        overlay->imageHeight = height;
      }
    }
    return answer(state, "SetOverlayFromFile", handle, error, path);
  }

  // Takes no handle and has no error to give, so it bypasses lookUp and answer and is recorded
  // with handle 0. Refusal rules do not reach it.
  bool IsDashboardVisible() override {
    SimState& state = stateNow();
    if (recording(state)) {
      recordCall(state, "IsDashboardVisible", 0, "", argText(state.dashboardOpen));
    }
    return state.dashboardOpen;
  }

  // Not used by the product.
  SIM_REFUSED(FindOverlay, const char*, VROverlayHandle_t*);
  SIM_REFUSED(CreateSubviewOverlay, VROverlayHandle_t, const char*, const char*,
              VROverlayHandle_t*);
  // This method and the next answer a length and report errors through an out-parameter, which the
  // macros do not fill in, so they are written out. The length is 0.
  uint32_t GetOverlayKey(VROverlayHandle_t, char*, uint32_t, EVROverlayError* error) override {
    return unexpectedWithError("GetOverlayKey", error, 0u);
  }
  uint32_t GetOverlayName(VROverlayHandle_t, char*, uint32_t, EVROverlayError* error) override {
    return unexpectedWithError("GetOverlayName", error, 0u);
  }
  SIM_REFUSED(SetOverlayName, VROverlayHandle_t, const char*);
  SIM_REFUSED(GetOverlayImageData, VROverlayHandle_t, void*, uint32_t, uint32_t*, uint32_t*);
  SIM_REFUSED(SetOverlayRenderingPid, VROverlayHandle_t, uint32_t);
  // Methods that do not answer an EVROverlayError name their return type and a neutral value
  // themselves, here 0 for no process.
  SIM_UNEXPECTED(uint32_t, GetOverlayRenderingPid, 0u, VROverlayHandle_t);
  SIM_REFUSED(GetOverlayFlag, VROverlayHandle_t, VROverlayFlags, bool*);
  SIM_REFUSED(GetOverlayFlags, VROverlayHandle_t, uint32_t*);
  SIM_REFUSED(SetOverlayColor, VROverlayHandle_t, float, float, float);
  SIM_REFUSED(GetOverlayColor, VROverlayHandle_t, float*, float*, float*);
  SIM_REFUSED(GetOverlayAlpha, VROverlayHandle_t, float*);
  SIM_REFUSED(SetOverlayTexelAspect, VROverlayHandle_t, float);
  SIM_REFUSED(GetOverlayTexelAspect, VROverlayHandle_t, float*);
  SIM_REFUSED(GetOverlaySortOrder, VROverlayHandle_t, uint32_t*);
  SIM_REFUSED(GetOverlayWidthInMeters, VROverlayHandle_t, float*);
  SIM_REFUSED(SetOverlayCurvature, VROverlayHandle_t, float);
  SIM_REFUSED(GetOverlayCurvature, VROverlayHandle_t, float*);
  SIM_REFUSED(SetOverlayPreCurvePitch, VROverlayHandle_t, float);
  SIM_REFUSED(GetOverlayPreCurvePitch, VROverlayHandle_t, float*);
  SIM_REFUSED(SetOverlayTextureColorSpace, VROverlayHandle_t, EColorSpace);
  SIM_REFUSED(GetOverlayTextureColorSpace, VROverlayHandle_t, EColorSpace*);
  SIM_REFUSED(SetOverlayTextureBounds, VROverlayHandle_t, const VRTextureBounds_t*);
  SIM_REFUSED(GetOverlayTextureBounds, VROverlayHandle_t, VRTextureBounds_t*);
  SIM_REFUSED(GetOverlayTransformType, VROverlayHandle_t, VROverlayTransformType*);
  SIM_REFUSED(GetOverlayTransformAbsolute, VROverlayHandle_t, ETrackingUniverseOrigin*,
              HmdMatrix34_t*);
  SIM_REFUSED(GetOverlayTransformTrackedDeviceRelative, VROverlayHandle_t, TrackedDeviceIndex_t*,
              HmdMatrix34_t*);
  SIM_REFUSED(SetOverlayTransformTrackedDeviceComponent, VROverlayHandle_t, TrackedDeviceIndex_t,
              const char*);
  SIM_REFUSED(GetOverlayTransformTrackedDeviceComponent, VROverlayHandle_t, TrackedDeviceIndex_t*,
              char*, uint32_t);
  SIM_REFUSED(SetOverlayTransformCursor, VROverlayHandle_t, const HmdVector2_t*);
  SIM_REFUSED(GetOverlayTransformCursor, VROverlayHandle_t, HmdVector2_t*);
  SIM_REFUSED(SetOverlayTransformProjection, VROverlayHandle_t, ETrackingUniverseOrigin,
              const HmdMatrix34_t*, const VROverlayProjection_t*, vr::EVREye);
  SIM_REFUSED(SetSubviewPosition, VROverlayHandle_t, float, float);
  SIM_UNEXPECTED(bool, IsOverlayVisible, false, VROverlayHandle_t);
  SIM_REFUSED(GetTransformForOverlayCoordinates, VROverlayHandle_t, ETrackingUniverseOrigin,
              HmdVector2_t, HmdMatrix34_t*);
  SIM_REFUSED(WaitFrameSync, uint32_t);
  SIM_REFUSED(GetOverlayInputMethod, VROverlayHandle_t, VROverlayInputMethod*);
  SIM_REFUSED(SetOverlayInputMethod, VROverlayHandle_t, VROverlayInputMethod);
  SIM_REFUSED(GetOverlayMouseScale, VROverlayHandle_t, HmdVector2_t*);
  SIM_REFUSED(SetOverlayMouseScale, VROverlayHandle_t, const HmdVector2_t*);
  SIM_UNEXPECTED(bool, ComputeOverlayIntersection, false, VROverlayHandle_t,
                 const VROverlayIntersectionParams_t*, VROverlayIntersectionResults_t*);
  SIM_UNEXPECTED(bool, IsHoverTargetOverlay, false, VROverlayHandle_t);
  SIM_REFUSED(SetOverlayIntersectionMask, VROverlayHandle_t, VROverlayIntersectionMaskPrimitive_t*,
              uint32_t, uint32_t);
  SIM_REFUSED(TriggerLaserMouseHapticVibration, VROverlayHandle_t, float, float, float);
  SIM_REFUSED(SetOverlayCursor, VROverlayHandle_t, VROverlayHandle_t);
  SIM_REFUSED(SetOverlayCursorPositionOverride, VROverlayHandle_t, const HmdVector2_t*);
  SIM_REFUSED(ClearOverlayCursorPositionOverride, VROverlayHandle_t);
  SIM_REFUSED(SetOverlayTexture, VROverlayHandle_t, const Texture_t*);
  SIM_REFUSED(ClearOverlayTexture, VROverlayHandle_t);
  SIM_REFUSED(SetOverlayRaw, VROverlayHandle_t, void*, uint32_t, uint32_t, uint32_t);
  SIM_REFUSED(GetOverlayTexture, VROverlayHandle_t, void**, void*, uint32_t*, uint32_t*, uint32_t*,
              ETextureType*, EColorSpace*, VRTextureBounds_t*);
  SIM_REFUSED(ReleaseNativeOverlayHandle, VROverlayHandle_t, void*);
  SIM_REFUSED(GetOverlayTextureSize, VROverlayHandle_t, uint32_t*, uint32_t*);
  SIM_REFUSED(CreateDashboardOverlay, const char*, const char*, VROverlayHandle_t*,
              VROverlayHandle_t*);
  SIM_UNEXPECTED(bool, IsActiveDashboardOverlay, false, VROverlayHandle_t);
  SIM_REFUSED(SetDashboardOverlaySceneProcess, VROverlayHandle_t, uint32_t);
  SIM_REFUSED(GetDashboardOverlaySceneProcess, VROverlayHandle_t, uint32_t*);
  SIM_UNEXPECTED_VOID(ShowDashboard, const char*);
  // Answers the invalid index rather than 0, because 0 is a real device, the headset.
  SIM_UNEXPECTED(vr::TrackedDeviceIndex_t, GetPrimaryDashboardDevice,
                 k_unTrackedDeviceIndexInvalid);
  SIM_REFUSED(ShowKeyboard, EGamepadTextInputMode, EGamepadTextInputLineMode, uint32_t, const char*,
              uint32_t, const char*, uint64_t);
  SIM_REFUSED(ShowKeyboardForOverlay, VROverlayHandle_t, EGamepadTextInputMode,
              EGamepadTextInputLineMode, uint32_t, const char*, uint32_t, const char*, uint64_t);
  SIM_UNEXPECTED(uint32_t, GetKeyboardText, 0u, char*, uint32_t);
  SIM_UNEXPECTED_VOID(HideKeyboard);
  SIM_UNEXPECTED_VOID(SetKeyboardTransformAbsolute, ETrackingUniverseOrigin, const HmdMatrix34_t*);
  SIM_UNEXPECTED_VOID(SetKeyboardPositionForOverlay, VROverlayHandle_t, HmdRect2_t);
  // The answer is one of this enum's failure values, so that the caller cannot take it for a
  // button the user pressed.
  SIM_UNEXPECTED(VRMessageOverlayResponse, ShowMessageOverlay,
                 VRMessageOverlayResponse_CouldntFindSystemOverlay, const char*, const char*,
                 const char*, const char*, const char*, const char*);
  SIM_UNEXPECTED_VOID(CloseMessageOverlay);

 private:
  // Shared body of ShowOverlay and HideOverlay. The method name is passed in because the refusal
  // rules and the trace both go by it, so a rule can refuse showing while hiding still works.
  EVROverlayError setVisible(VROverlayHandle_t handle, const char* method, bool visible) {
    SimState& state = stateNow();
    OverlayState* overlay = nullptr;
    const EVROverlayError error = lookUp(state, method, handle, overlay);
    if (error == VROverlayError_None) {
      overlay->visible = visible;
      // Counting up before the assignment gives the first show 1 and keeps 0 for never shown.
      // Showing a visible overlay again takes a new number: after showing A, B and A, A has 3 and
      // B has 2. Hiding leaves the number as it is.
      if (visible) overlay->shownOrder = ++state.showCount;
      // Called once the fields are final, and also when the overlay already had the visibility
      // asked for.
      overlaysChanged(state);
    }
    return answer(state, method, handle, error);
  }
};

}  // namespace

IVROverlay* overlayInterfaceObject() {
  // One object serves the whole process and is built on first use, so each request gets the same
  // pointer.
  static SimOverlay overlay;
  return &overlay;
}

}  // namespace sim
