// The shared start of every interface method.
#include "sim/call_support.h"

#include "sim/session.h"
#include "sim/trace.h"

namespace sim {

SimState& stateNow() {
  SimState& state = simState();
  applyDueSteps(state);
  watchSessionQuit(state);
  return state;
}

void unexpectedCall(const char* method) {
  SimState& state = stateNow();
  if (recording(state)) recordCall(state, method, 0, "", "", true);
}

}  // namespace sim
