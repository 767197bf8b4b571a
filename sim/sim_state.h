// The stand-in runtime's whole state, one instance per process, shared by the client core, the
// interfaces and the control object; and the clock and scenario steps that move it on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/scenario.h"
#include "sim/sim_control.h"
#include "sim/wearer.h"

namespace sim {

struct QueuedEvent {
  std::uint32_t eventType = 0;
  vr::VROverlayHandle_t handle = 0;  // 0: whichever overlay polls next
};

// An application the runtime knows from a manifest, one per application key.
struct AppRegistration {
  std::string appKey;
  std::string manifestPath;  // as given to AddApplicationManifest
  bool dashboardOverlay = false;
  bool autoLaunch = false;
  bool temporary = false;  // added as temporary: kept by this process only, never saved
  // Where the runtime would start the program: the manifest's binary for this system, absolute
  // against the manifest's folder, and that binary's folder. Empty when the manifest names none.
  std::string binaryPath;
  std::string workingDirectory;
  std::string arguments;  // the manifest's "arguments", given to the program when it is started
};

struct SimState {
  // The world the runtime reports.
  HeadMotion head;
  bool poseValid = true;
  bool dashboardOpen = false;
  bool headsetConnected = true;
  std::deque<QueuedEvent> events;
  InitFaults initFaults;
  std::vector<OverlayFault> overlayFaults;
  std::vector<TimedChange> steps;
  std::size_t nextStep = 0;

  // The connection and what it holds.
  bool connected = false;
  std::vector<OverlayState> overlays;
  vr::VROverlayHandle_t nextHandle = 0;
  std::uint64_t showCount = 0;  // ShowOverlay calls so far, for OverlayState::shownOrder
  bool poseQueried = false;     // the head pose was asked for since Init (frame_view.h)
  // Connected while vrsim-session ran (session.h), and whether its quit has been queued.
  bool inSession = false;
  bool sessionQuitQueued = false;
  std::int64_t nextSessionCheckNs = 0;  // on the real clock

  // The scenario's wearer, and its thread while an application is connected.
  std::optional<WearerSettings> wearerSettings;
  std::unique_ptr<Wearer> wearer;

  // Registered applications; those not temporary also live in the registry file (app_registry.h).
  std::vector<AppRegistration> applications;

  // Time: since the first Init after reset, on `clock` (null: the real monotonic clock).
  std::int64_t (*clock)() = nullptr;
  bool epochSet = false;
  std::int64_t epochNs = 0;

  // The record of calls.
  bool quiet = false;
  bool memoryTrace = true;  // off while a trace file is written
  std::vector<Call> trace;
  std::vector<WearerSample> wearerSamples;  // with memoryTrace
  std::FILE* traceFile = nullptr;

  // Why the last scenario was refused; a refused scenario file makes Init fail.
  std::string lastError;
  bool scenarioFileBroken = false;
};

// The one instance; made on first use, reading GAZE_SIM_SCENARIO, GAZE_SIM_TRACE, GAZE_SIM_QUIET.
SimState& simState();

// Back to the start state of sim_control.h; the trace file stays open.
void resetState(SimState& state);

// The time since Init, in nanoseconds (0 before the first Init).
std::int64_t simNowNs(SimState& state);

// Starts the clock if this is the first Init since reset.
void startClock(SimState& state);

// Applies a change now.
void applyChange(SimState& state, const WorldChange& change);

// Replaces the scenario: applies its start and queues its steps.
void installScenario(SimState& state, Scenario scenario);

// Applies every step whose time has come; the interfaces call it first on every call.
void applyDueSteps(SimState& state);

// Starts the scenario's wearer if it has one and none runs; false with the reason in `error` when
// it cannot have the gaze block.
bool startWearer(SimState& state, std::string& error);

// Ends the wearer's thread, if one runs.
void stopWearer(SimState& state);

// Tells a running wearer where to look after the overlays changed.
void overlaysChanged(SimState& state);

// The overlay with `handle`, or null.
OverlayState* findOverlay(SimState& state, vr::VROverlayHandle_t handle);

// The overlay with `key`, or null.
OverlayState* findOverlayByKey(SimState& state, const char* key);

// Takes the first queued event for `overlayHandle` (or, with 0, the first one for no overlay in
// particular) into `event`, cleared first and from the headset; false when none is queued.
bool takeQueuedEvent(SimState& state, vr::VROverlayHandle_t overlayHandle, vr::VREvent_t& event);

}  // namespace sim
