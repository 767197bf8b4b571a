// The run: set-up of the connection and both overlays, then the frame loop, one pass about every
// 16 ms, until the runtime's quit event or the loss of the headset ends it.
#pragma once

#include <openvr.h>

#include <cstdint>

#include "core/gaze_overlay_app.h"

inline constexpr std::int64_t kPassPeriodNs = 16'000'000;

// What the run keeps from set-up to its end. The pose arrays and the event record live here so
// that a pass allocates nothing.
struct RunState {
  std::int64_t lastConnectAttempt = 0;  // monotonic ns: after initVr, then each retry or check
  vr::TrackedDevicePose_t startupPoses[vr::k_unMaxTrackedDeviceCount]{};
  vr::TrackedDevicePose_t passPoses[vr::k_unMaxTrackedDeviceCount]{};
  vr::VREvent_t event{};
  vr::IVROverlay* loopOverlay = nullptr;  // taken once before the first pass; may be null
};

// How a pass ended: go on, the quit event (nothing released), or the headset lost (the line
// written and everything released).
enum class PassOutcome { kContinue, kQuit, kHeadsetLost };

// Connects, configures and shows both overlays, opens the gaze link and places the target. False
// when the run is over already: its lines are written and, past a successful initVr, all released.
bool setUpRun(GazeOverlayApp& app, RunState& run);

// The part of setUpRun after a successful initVr: from the retry stamp to the loop's overlay
// interface. False after its lines and shutdownApp.
bool setUpAfterInit(GazeOverlayApp& app, RunState& run);

// One pass of the frame loop, its pacing sleep first.
PassOutcome runPass(GazeOverlayApp& app, RunState& run);

// The whole life of the program after the record is made; returns when the run has ended.
void runApp(GazeOverlayApp& app);
