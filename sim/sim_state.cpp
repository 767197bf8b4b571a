// The runtime's one state record: made on first use from the environment, reset by tests, moved
// on by the clock and the scenario's steps.
#include "sim/sim_state.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "sim/scenario.h"
#include "sim/trace.h"

namespace sim {

namespace {

// Handles are large and never reused, so a stale or truncated one is caught as invalid.
constexpr vr::VROverlayHandle_t kFirstHandle = 0x0000000100000001ull;

// The clock every process shares, so that the wearer's mark times mean the same to a reader.
std::int64_t clockNs(const SimState& state) {
  return state.clock != nullptr ? state.clock() : platform::monotonicNowNs();
}

// An empty variable counts as unset, so a test environment can clear one.
const char* envText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// A broken scenario file must not go unnoticed: it is reported once and makes Init fail.
void loadScenarioFile(SimState& state, const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  Scenario scenario;
  std::string error;
  if (!file) {
    error = "cannot be read";
  } else if (parseScenario(text.str().c_str(), scenario, error)) {
    installScenario(state, std::move(scenario));
    return;
  }
  state.lastError = std::string("scenario file ") + path + ": " + error;
  state.scenarioFileBroken = true;
  std::fprintf(stderr, "vrsim: %s\n", state.lastError.c_str());
  std::fflush(stderr);
}

SimState makeState() {
  SimState state;
  resetState(state);
  if (const char* quiet = envText("GAZE_SIM_QUIET"); quiet != nullptr) {
    state.quiet = std::strcmp(quiet, "0") != 0;
  }
  if (const char* path = envText("GAZE_SIM_TRACE"); path != nullptr) {
    if (!openTraceFile(state, path)) {
      std::fprintf(stderr, "vrsim: trace file %s cannot be opened\n", path);
      std::fflush(stderr);
    }
  }
  if (const char* path = envText("GAZE_SIM_SCENARIO"); path != nullptr) {
    loadScenarioFile(state, path);
  }
  return state;
}

}  // namespace

SimState& simState() {
  // Closes the trace file when the library is unloaded.
  static struct Holder {
    SimState state = makeState();
    ~Holder() {
      // The wearer's thread records into the trace: it ends first.
      stopWearer(state);
      if (state.traceFile != nullptr) std::fclose(state.traceFile);
    }
  } holder;
  return holder.state;
}

void resetState(SimState& state) {
  stopWearer(state);
  std::FILE* traceFile = state.traceFile;
  const bool memoryTrace = traceFile == nullptr;
  state = SimState{};
  state.traceFile = traceFile;
  state.memoryTrace = memoryTrace;
  state.nextHandle = kFirstHandle;
}

std::int64_t simNowNs(SimState& state) {
  return state.epochSet ? clockNs(state) - state.epochNs : 0;
}

void startClock(SimState& state) {
  if (state.epochSet) return;
  state.epochNs = clockNs(state);
  state.epochSet = true;
}

void applyChange(SimState& state, const WorldChange& change) {
  if (change.head) state.head = *change.head;
  if (change.poseValid) state.poseValid = *change.poseValid;
  if (change.dashboardOpen) state.dashboardOpen = *change.dashboardOpen;
  if (change.headsetConnected) state.headsetConnected = *change.headsetConnected;
  if (change.initError) state.initFaults.initError = *change.initError;
  if (change.offerSystem) state.initFaults.offerSystem = *change.offerSystem;
  if (change.handOutSystem) state.initFaults.handOutSystem = *change.handOutSystem;
  if (change.handOutOverlay) state.initFaults.handOutOverlay = *change.handOutOverlay;
  if (change.clearOverlayFaults) state.overlayFaults.clear();
  state.overlayFaults.insert(state.overlayFaults.end(), change.overlayFaults.begin(),
                             change.overlayFaults.end());
  for (std::uint32_t type : change.events) state.events.push_back({type, 0});
}

void installScenario(SimState& state, Scenario scenario) {
  applyChange(state, scenario.start);
  state.wearerSettings = scenario.wearer;
  state.steps = std::move(scenario.steps);
  state.nextStep = 0;
  state.scenarioFileBroken = false;
}

void applyDueSteps(SimState& state) {
  if (state.nextStep >= state.steps.size() || !state.epochSet) return;
  const std::int64_t now = simNowNs(state);
  while (state.nextStep < state.steps.size() && state.steps[state.nextStep].atNs <= now) {
    applyChange(state, state.steps[state.nextStep].change);
    ++state.nextStep;
  }
}

bool startWearer(SimState& state, std::string& error) {
  if (!state.wearerSettings || state.wearer != nullptr) return true;
  // Its times count from the runtime's start where the runtime keeps the shared clock; under a
  // test's clock, from now.
  const std::int64_t originNs = state.clock == nullptr ? state.epochNs : platform::monotonicNowNs();
  state.wearer = Wearer::start(
      *state.wearerSettings, originNs, fixationTarget(state.overlays),
      [&state](const WearerSample& sample) { recordWearerSample(state, sample); }, error);
  return state.wearer != nullptr;
}

void stopWearer(SimState& state) { state.wearer.reset(); }

void overlaysChanged(SimState& state) {
  if (state.wearer != nullptr) state.wearer->fixate(fixationTarget(state.overlays));
}

OverlayState* findOverlay(SimState& state, vr::VROverlayHandle_t handle) {
  for (OverlayState& overlay : state.overlays) {
    if (overlay.handle == handle) return &overlay;
  }
  return nullptr;
}

bool takeQueuedEvent(SimState& state, vr::VROverlayHandle_t overlayHandle, vr::VREvent_t& event) {
  for (auto it = state.events.begin(); it != state.events.end(); ++it) {
    if (it->handle != 0 && it->handle != overlayHandle) continue;
    event = vr::VREvent_t{};
    event.eventType = it->eventType;
    event.trackedDeviceIndex = vr::k_unTrackedDeviceIndex_Hmd;
    state.events.erase(it);
    return true;
  }
  return false;
}

OverlayState* findOverlayByKey(SimState& state, const char* key) {
  for (OverlayState& overlay : state.overlays) {
    if (overlay.key == key) return &overlay;
  }
  return nullptr;
}

}  // namespace sim
