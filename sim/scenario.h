// Reading a scenario from its JSON text (the format is in sim/README.md).
#pragma once

#include <string>

#include "sim/sim_state.h"

namespace sim {

// Parses `jsonText` into `out`, steps sorted by time. False with the reason in `error` for text
// that is not JSON, an unknown field, a wrong type or an unknown name.
bool parseScenario(const char* jsonText, Scenario& out, std::string& error);

}  // namespace sim
