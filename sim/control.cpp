// The control object that in-process tests fetch from the factory: direct access to the state.
#include "sim/runtime.h"
#include "sim/scenario.h"
#include "sim/sim_state.h"

namespace sim {

namespace {

// Gives in-process tests direct access to the runtime: each method reads or writes the state that
// simState() returns, so the object itself holds nothing. The plain setters only store their
// value, which counts once code using that state next reads it. The trace, samples and overlays
// come back as references into the live state, not copies, so later changes show through them.
class Control final : public SimControl {
 public:
  void reset() override { resetState(simState()); }

  void setTimeSource(std::int64_t (*nowNs)()) override { simState().clock = nowNs; }

  std::int64_t nowNs() override { return simNowNs(simState()); }

  void setHeadMotion(const HeadMotion& motion) override { simState().head = motion; }

  void setPoseValid(bool valid) override { simState().poseValid = valid; }

  void setDashboardOpen(bool open) override { simState().dashboardOpen = open; }

  void setHeadsetConnected(bool connected) override { simState().headsetConnected = connected; }

  void pushEvent(std::uint32_t eventType, vr::VROverlayHandle_t handle) override {
    simState().events.push_back({eventType, handle});
  }

  void setInitFaults(const InitFaults& faults) override { simState().initFaults = faults; }

  void addOverlayFault(const OverlayFault& fault) override {
    simState().overlayFaults.push_back(fault);
  }

  void clearOverlayFaults() override { simState().overlayFaults.clear(); }

  // Parses into a local scenario first, so text that fails to parse leaves the installed one in
  // place and changes only what lastError() returns.
  bool loadScenario(const char* jsonText) override {
    SimState& state = simState();
    Scenario scenario;
    std::string error;
    if (!parseScenario(jsonText, scenario, error)) {
      state.lastError = std::move(error);
      return false;
    }
    installScenario(state, std::move(scenario));
    return true;
  }

  // The pointer reaches into the state's own string, so copy the text before another failed
  // loadScenario() replaces it.
  const char* lastError() override { return simState().lastError.c_str(); }

  void setQuiet(bool quiet) override { simState().quiet = quiet; }

  const std::vector<Call>& trace() override { return simState().trace; }

  void clearTrace() override {
    simState().trace.clear();
    simState().wearerSamples.clear();
  }

  const std::vector<WearerSample>& wearerSamples() override { return simState().wearerSamples; }

  const std::vector<OverlayState>& overlays() override { return simState().overlays; }

  bool connected() override { return simState().connected; }
};

}  // namespace

// The static owns the object, so callers share it and must not delete it.
SimControl* controlObject() {
  static Control control;
  return &control;
}

}  // namespace sim
