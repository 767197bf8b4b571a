// The shared start of every interface method.
#include "sim/call_support.h"

#include "sim/trace.h"

namespace sim {

SimState& stateNow() {
  SimState& state = simState();
  applyDueSteps(state);
  return state;
}

void unexpectedCall(const char* method) {
  SimState& state = stateNow();
  if (recording(state)) recordCall(state, method, 0, "", "", true);
}

}  // namespace sim
