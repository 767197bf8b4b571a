// gaze-osc-bridge started by the VR runtime: connected to it as a background application, it
// watches the runtime's events on a thread of its own and asks the run to stop when the runtime
// quits, as a stop request does. The run itself is the same as by hand.
#pragma once

#include <atomic>
#include <string>
#include <thread>

struct RuntimeWatch {
  std::thread thread;
  std::atomic<bool> ending{false};    // the run is over: the thread ends
  std::atomic<bool> quitSeen{false};  // the runtime said it quits
  bool connected = false;
};

// Connects as a background application; false with the runtime's words in `errorText` (also
// when the runtime does not run: a background application does not start it).
bool connectToRuntime(RuntimeWatch& watch, std::string& errorText);

// Watches the runtime's events from now on. On its quit, acknowledges it, sets `stop` and calls
// `wake(context)`.
void startRuntimeWatch(RuntimeWatch& watch, std::atomic<bool>& stop, void (*wake)(void* context),
                       void* context);

// Ends the watch and the connection.
void endRuntimeWatch(RuntimeWatch& watch);
