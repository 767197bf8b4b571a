// Loading the stand-in runtime's library the way the client library does, to fetch its control
// object; one implementation per system.
#pragma once

#include <string>

#include "sim/sim_control.h"

namespace sim_test {

// Loads the runtime named by VR_OVERRIDE, first pointing VR_OVERRIDE, VR_CONFIG_PATH and
// VR_LOG_PATH at the build's own when VR_OVERRIDE is unset, and asks its factory for the control
// object. Null with the reason in `error` when that fails.
sim::SimControl* loadSimControl(std::string& error);

}  // namespace sim_test
