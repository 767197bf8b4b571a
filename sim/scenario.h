// Scenarios: changes to the world at given times, and reading them from their JSON text (the
// format is in sim/README.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_control.h"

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

// The simulated wearer: an eye that fixates the head-locked overlay in view, seen by a tracker
// that writes the gaze block at `rateHz` with an affine error (a gain and a bias), Gaussian noise
// and lost samples, and a headset that may shift on the head at a given time.
struct WearerSettings {
  double rateHz = 0.0;
  double biasHorizontalDeg = 0.0;  // yaw offset, positive to the right
  double biasVerticalDeg = 0.0;    // pitch offset, positive up
  // Measured yaw and pitch = gain x (true yaw, true pitch) + bias, in degrees.
  double gain[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
  std::optional<std::int64_t> shiftAtNs;  // since the runtime's start: the headset slips
  double shiftHorizontalDeg = 0.0;        // what the slip adds to every sample from then on
  double shiftVerticalDeg = 0.0;
  // Send each sample as OSC to this address (a tracker's hub) instead of writing the block.
  std::string oscHost;
  std::uint16_t oscPort = 0;
  double noiseDeg = 0.0;       // standard deviation on each of yaw and pitch
  double lossShare = 0.0;      // share of samples written with valid = 0
  std::int64_t saccadeNs = 0;  // the eye keeps its direction this long after the target moves
  std::int64_t latencyNs = 0;  // a sample written at T shows the eye at T - latency
  bool mark = true;            // write the freshness mark
  std::uint64_t seed = 1;
  std::optional<std::int64_t> stopAtNs;  // since the runtime's start; none: never
};

// A scenario: its start state, its steps in time order and, optionally, a wearer.
struct Scenario {
  WorldChange start;
  std::vector<TimedChange> steps;
  std::optional<WearerSettings> wearer;
};

// Parses `jsonText` into `out`, steps sorted by time. False with the reason in `error` for text
// that is not JSON, an unknown field, a wrong type or an unknown name.
bool parseScenario(const char* jsonText, Scenario& out, std::string& error);

}  // namespace sim
