// A VR runtime that does no work of its own, for benchmarks: every method the program uses returns
// at once with a fixed answer, so what a pass costs against it is the program's part (with the
// client library it calls through). Any other method ends the process, naming the method.
#pragma once

#include <openvr.h>

#include <cstdint>

namespace vrnull {

// What the runtime answers, read from the environment at each Init:
//   GAZE_NULL_DASHBOARD=0       the dashboard is closed (default: open)
//   GAZE_NULL_POSE_VALID=0      the head pose is not valid (default: valid)
//   GAZE_NULL_EVENTS=N          N events wait in each pass's drain (default 0)
//   GAZE_NULL_QUIT_AFTER=N      the quit event comes in the N-th drain (default: never)
struct NullConfig {
  bool dashboardOpen = true;
  bool poseValid = true;
  std::uint32_t eventsPerDrain = 0;
  std::uint64_t quitAfterDrains = 0;  // 0: never
};

// What changes from call to call; a new connection starts afresh.
struct NullState {
  vr::VROverlayHandle_t lastHandle = 0;
  std::uint32_t eventsThisDrain = 0;
  std::uint64_t drainsDone = 0;
};

// The answers of the current connection.
const NullConfig& config();
NullState& state();

// Reads the configuration again from the environment and starts a fresh state.
void startConnection();

vr::IVRSystem* systemInterface();
vr::IVROverlay* overlayInterface();

// Writes "vrnull: unexpected call <method>" to standard error and aborts: a benchmark that reaches
// a method the program did not use before measures something new and must be looked at.
[[noreturn]] void unusedMethod(const char* method);

}  // namespace vrnull

// Declares, inside an interface class, a method the program does not use: its return type, name
// and parameter types.
#define VRNULL_UNUSED(ReturnType, name, ...) \
  ReturnType name(__VA_ARGS__) override { ::vrnull::unusedMethod(#name); }
