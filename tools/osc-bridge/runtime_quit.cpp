// The bridge's connection to the VR runtime, and the thread that waits for its quit.
#include "tools/osc-bridge/runtime_quit.h"

#include <openvr.h>

#include "platform/clock.h"

namespace {

// Often enough that the bridge is gone well within the runtime's wait for its applications.
constexpr std::uint32_t kPollEveryMs = 100;

// Runs on the watch's own thread until `ending`, `stop` or the runtime's quit; each pass empties
// the event queue before it sleeps.
void watchEvents(RuntimeWatch& watch, std::atomic<bool>& stop, void (*wake)(void* context),
                 void* context) {
  // With a null system the loop only sleeps and checks the flags.
  vr::IVRSystem* system = vr::VRSystem();
  while (!watch.ending.load() && !stop.load()) {
    vr::VREvent_t event{};
    while (system != nullptr && system->PollNextEvent(&event, sizeof event)) {
      if (event.eventType != vr::VREvent_Quit) continue;
      system->AcknowledgeQuit_Exiting();
      // Set before `stop`, so whoever sees the stop can already tell that the runtime caused it.
      watch.quitSeen = true;
      stop = true;
      if (wake != nullptr) wake(context);
      return;
    }
    platform::sleepMs(kPollEveryMs);
  }
}

}  // namespace

bool connectToRuntime(RuntimeWatch& watch, std::string& errorText) {
  vr::EVRInitError error = vr::VRInitError_None;
  vr::VR_Init(&error, vr::VRApplication_Background);
  if (error != vr::VRInitError_None) {
    const char* text = vr::VR_GetVRInitErrorAsEnglishDescription(error);
    errorText = text != nullptr ? text : std::to_string(static_cast<int>(error));
    return false;
  }
  watch.connected = true;
  return true;
}

void startRuntimeWatch(RuntimeWatch& watch, std::atomic<bool>& stop, void (*wake)(void* context),
                       void* context) {
  // The thread holds references, so `watch` and `stop` must outlive it.
  watch.thread = std::thread(watchEvents, std::ref(watch), std::ref(stop), wake, context);
}

void endRuntimeWatch(RuntimeWatch& watch) {
  // Set before the join, which could otherwise wait for a quit that never comes.
  watch.ending = true;
  if (watch.thread.joinable()) watch.thread.join();
  if (watch.connected) {
    // Only after the join, because the thread polls through the interface this shuts down.
    vr::VR_Shutdown();
    watch.connected = false;
  }
}
