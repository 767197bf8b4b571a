// Connection, interface lookup and error texts, shared by every way the runtime is loaded.
#include "sim/runtime.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "sim/names.h"
#include "sim/render/frames.h"
#include "sim/session.h"
#include "sim/sim_state.h"
#include "sim/trace.h"

namespace sim {

namespace {

// Answers the loader's calls from one shared SimState. Except for the two error text lookups, each
// entry point first applies the scenario steps that are due, so its answer reflects the world at
// the moment of the call; all of them log the call when recording is on. runtimeInit sets the
// connected flag that runtimeGetGenericInterface requires and runtimeCleanup clears. Interface
// names must equal the SDK header's version strings exactly, and null matches none of them.
bool isSystemVersion(const char* name) {
  return name != nullptr && std::strcmp(name, vr::IVRSystem_Version) == 0;
}

bool isOverlayVersion(const char* name) {
  return name != nullptr && std::strcmp(name, vr::IVROverlay_Version) == 0;
}

bool isApplicationsVersion(const char* name) {
  return name != nullptr && std::strcmp(name, vr::IVRApplications_Version) == 0;
}

}  // namespace

vr::EVRInitError runtimeInit(vr::EVRApplicationType applicationType, const char* startupInfo) {
  SimState& state = simState();
  startClock(state);
  applyDueSteps(state);
  vr::EVRInitError error = state.initFaults.initError;
  if (error == vr::VRInitError_None && state.scenarioFileBroken) {
    error = vr::VRInitError_Init_Internal;
  }
  // A background application needs a runtime that has been started (vrsim-session); others
  // connecting during a session are told when it quits.
  const SessionState session = readSessionState();
  if (error == vr::VRInitError_None && applicationType == vr::VRApplication_Background &&
      session != SessionState::kRunning) {
    error = vr::VRInitError_Init_NoServerForBackgroundApp;
  }
  // The scenario's wearer is part of the world the application connects to: without its gaze
  // block the run could only mislead.
  if (error == vr::VRInitError_None) {
    std::string wearerError;
    if (!startWearer(state, wearerError)) {
      state.lastError = wearerError;
      std::fprintf(stderr, "vrsim: %s\n", wearerError.c_str());
      std::fflush(stderr);
      error = vr::VRInitError_Init_Internal;
    }
  }
  // A second Init while connected keeps the connection and its overlays.
  if (error == vr::VRInitError_None) {
    state.connected = true;
    // One that connects while the session quits is told at once.
    if (!state.inSession && session != SessionState::kNone) {
      state.inSession = true;
      state.sessionQuitQueued = false;
      state.nextSessionCheckNs = 0;
    }
  }
  if (recording(state)) {
    recordCall(state, "Init", 0, argList(applicationType, startupInfo), argText(error));
  }
  return error;
}

void runtimeCleanup() {
  SimState& state = simState();
  applyDueSteps(state);
  // No wearer sample comes after the Cleanup record.
  stopWearer(state);
  if (recording(state)) recordCall(state, "Cleanup", 0, "", "");
  state.connected = false;
  state.poseQueried = false;
  state.inSession = false;
  // An application's overlays and events end with its connection.
  state.overlays.clear();
  state.events.clear();
  if (render::framesEnabled()) render::framesFinish();
}

vr::EVRInitError runtimeIsInterfaceVersionValid(const char* interfaceVersion) {
  SimState& state = simState();
  applyDueSteps(state);
  vr::EVRInitError error = vr::VRInitError_Init_InterfaceNotFound;
  if (isSystemVersion(interfaceVersion)) {
    // Only the system interface can be denied here. The hand-out flags are not consulted, so a
    // version can be reported valid while runtimeGetGenericInterface still returns null for it.
    if (state.initFaults.offerSystem) error = vr::VRInitError_None;
  } else if (isOverlayVersion(interfaceVersion) || isApplicationsVersion(interfaceVersion)) {
    error = vr::VRInitError_None;
  }
  if (recording(state)) {
    recordCall(state, "IsInterfaceVersionValid", 0, argList(interfaceVersion), argText(error));
  }
  return error;
}

void* runtimeGetGenericInterface(const char* nameAndVersion, vr::EVRInitError* error) {
  SimState& state = simState();
  applyDueSteps(state);
  void* object = nullptr;
  vr::EVRInitError result = vr::VRInitError_Init_InterfaceNotFound;
  // Checked before the name, so without a connection even an unknown name reports NotInitialized.
  if (!state.connected) {
    result = vr::VRInitError_Init_NotInitialized;
  } else if (isSystemVersion(nameAndVersion)) {
    // When either flag is off the object stays null and the result remains InterfaceNotFound.
    if (state.initFaults.offerSystem && state.initFaults.handOutSystem) object = systemInterface();
  } else if (isOverlayVersion(nameAndVersion)) {
    if (state.initFaults.handOutOverlay) object = overlayInterfaceObject();
  } else if (isApplicationsVersion(nameAndVersion)) {
    object = applicationsInterface();
  }
  if (object != nullptr) result = vr::VRInitError_None;
  // The caller may pass null when it does not want the reason.
  if (error != nullptr) *error = result;
  if (recording(state)) {
    recordCall(state, "GetGenericInterface", 0, argList(nameAndVersion), argText(result));
  }
  return object;
}

bool runtimeIsHmdPresent() {
  SimState& state = simState();
  applyDueSteps(state);
  // The answer does not depend on the connection, so it can be asked before Init.
  if (recording(state)) {
    recordCall(state, "BIsHmdPresent", 0, "", argText(state.headsetConnected));
  }
  return state.headsetConnected;
}

const char* runtimeInitErrorText(vr::EVRInitError error) {
  // Texts are made once per code and kept, so the pointer stays valid as the caller expects.
  static std::map<int, std::string> texts;
  // A map never moves its entries, so texts handed out earlier survive later insertions. A code
  // without a name, say 9999, becomes "Unknown init error (9999)".
  auto [it, added] = texts.try_emplace(static_cast<int>(error));
  if (added) {
    const char* name = initErrorName(error);
    it->second = std::string(name != nullptr ? name : "Unknown init error") + " (" +
                 std::to_string(static_cast<int>(error)) + ")";
  }
  SimState& state = simState();
  if (recording(state)) {
    recordCall(state, "GetEnglishStringForHmdError", 0, argList(error),
               argText(it->second.c_str()));
  }
  return it->second.c_str();
}

const char* runtimeInitErrorId(vr::EVRInitError error) {
  const char* name = initErrorName(error);
  // Codes without a name share this one id, and the number is not part of it.
  const char* id = name != nullptr ? name : "VRInitError_Unknown";
  SimState& state = simState();
  if (recording(state)) recordCall(state, "GetIDForVRInitError", 0, argList(error), argText(id));
  return id;
}

}  // namespace sim
