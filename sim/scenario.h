// Scenarios: changes to the world at given times, and reading them from their JSON text (the
// format is in sim/README.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim_control.h"

namespace sim {

// A change to the world, as a scenario's start or step gives it; unset parts stay as they are.
struct WorldChange {
  std::optional<HeadMotion> head;
  std::optional<bool> poseValid;
  std::optional<bool> dashboardOpen;
  std::optional<bool> headsetConnected;
  std::optional<vr::EVRInitError> initError;
  std::optional<bool> offerSystem;
  std::optional<bool> handOutSystem;
  std::optional<bool> handOutOverlay;
  bool clearOverlayFaults = false;
  std::vector<OverlayFault> overlayFaults;
  std::vector<std::uint32_t> events;
};

// A change that becomes due at `atNs` since Init.
struct TimedChange {
  std::int64_t atNs = 0;
  WorldChange change;
};

// A scenario: its start state and its steps in time order.
struct Scenario {
  WorldChange start;
  std::vector<TimedChange> steps;
};

// Parses `jsonText` into `out`, steps sorted by time. False with the reason in `error` for text
// that is not JSON, an unknown field, a wrong type or an unknown name.
bool parseScenario(const char* jsonText, Scenario& out, std::string& error);

}  // namespace sim
