// The shared start of every interface method.
#include "call_support.h"

#include "session.h"
#include "trace.h"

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
