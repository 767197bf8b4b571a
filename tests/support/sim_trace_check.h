// The stand-in runtime answers every method the product never calls, but marks the call
// `unexpected`; these checks turn such a call into a test failure, for a trace in memory or in a
// trace file.
#pragma once

#include <string>
#include <vector>

#include "sim/sim_control.h"

namespace sim_test {

// Adds a test failure naming, in one line, every unexpected call among `calls` and when it came:
// "unexpected calls to the stand-in runtime: GetOverlayColor at 12 ms, GetOverlayKey at 12 ms".
void expectNoUnexpectedCalls(const std::vector<sim::Call>& calls);

// The calls of a trace file (JSON lines); adds a test failure for a line that does not read. An
// absent file holds no calls.
std::vector<sim::Call> readTraceFile(const std::string& path);

// The simulated wearer's samples among the lines of a trace file ("WearerSample"), with the
// values its lines hold as numbers; adds a test failure for such a line that lacks one.
std::vector<sim::WearerSample> readWearerSamples(const std::string& path);

}  // namespace sim_test
