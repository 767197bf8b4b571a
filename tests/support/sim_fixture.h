// GoogleTest support for tests that run against the stand-in runtime in process: the control
// object of the very runtime instance the client library loads, and a fixture that resets it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_control.h"
#include "tests/support/sim_trace_check.h"

namespace sim_test {

// The control object of the runtime at $VR_OVERRIDE/bin/linux64/vrclient.so (the build's own
// when VR_OVERRIDE is unset). Loaded once and kept loaded, so its state outlives VR_Shutdown.
// Aborts the program with a message when the runtime cannot be loaded.
sim::SimControl& simControl();

// The method names of `calls` in order; the client core's own calls (Init, Cleanup,
// IsInterfaceVersionValid, GetGenericInterface, ...) are left out unless `withCore`, and the
// simulated wearer's "WearerSample" records always (callsOf and wearerSamples() give them).
std::vector<std::string> methodNames(const std::vector<sim::Call>& calls, bool withCore = false);

// The calls of `method`, in order.
std::vector<sim::Call> callsOf(const std::vector<sim::Call>& calls, const std::string& method);

// Resets the runtime before each test, fails the test when the runtime recorded an unexpected
// call (expectNoUnexpectedCalls), and ends a connection the test left open.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // For tests of the runtime itself, which call methods the product never calls on purpose.
  void allowUnexpectedCalls() { unexpectedCallsAllowed_ = true; }

  // The runtime's control object.
  sim::SimControl& sim() { return simControl(); }

  // The recorded calls, copied.
  std::vector<sim::Call> trace() { return simControl().trace(); }

 private:
  bool unexpectedCallsAllowed_ = false;
};

}  // namespace sim_test
