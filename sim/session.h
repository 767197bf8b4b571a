// The stand-in runtime's session: while vrsim-session runs, as a runtime that has been started,
// a file under VR_CONFIG_PATH says so, and every process that loaded the runtime reads it. A
// background application connects only during a session; an application connected during one
// gets VREvent_Quit when it ends.
#pragma once

#include <string>

#include "sim/sim_state.h"

namespace sim {

enum class SessionState { kNone, kRunning, kQuitting };

// $VR_CONFIG_PATH/vrsim_session; empty while VR_CONFIG_PATH is unset (then there is no session).
std::string sessionFilePath();

// What the session file says; kNone when there is none or it says something else.
SessionState readSessionState();

// Replaces the session file whole with `sessionState` (kNone removes it); false when it cannot.
bool writeSessionState(SessionState sessionState);

// Called on every call of a connected application that joined a session: once the session
// quits, queues one VREvent_Quit for it. Looks at the file at most every 50 ms.
void watchSessionQuit(SimState& state);

}  // namespace sim
