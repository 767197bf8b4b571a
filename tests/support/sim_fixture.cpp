// The fixture's reset and clean-up, and the trace helpers.
#include "tests/support/sim_fixture.h"

#include <openvr.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "tests/support/sim_library.h"

namespace sim_test {

namespace {

const std::set<std::string> kCoreMethods = {"Init",
                                            "Cleanup",
                                            "IsInterfaceVersionValid",
                                            "GetGenericInterface",
                                            "BIsHmdPresent",
                                            "GetEnglishStringForHmdError",
                                            "GetIDForVRInitError"};

}  // namespace

sim::SimControl& simControl() {
  static sim::SimControl* control = [] {
    std::string error;
    sim::SimControl* loaded = loadSimControl(error);
    if (loaded == nullptr) {
      std::fprintf(stderr, "the stand-in runtime could not be loaded: %s\n", error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return *control;
}

std::vector<std::string> methodNames(const std::vector<sim::Call>& calls, bool withCore) {
  std::vector<std::string> names;
  for (const sim::Call& call : calls) {
    // The wearer's samples come from its own thread, between any two calls.
    if (call.method == "WearerSample") continue;
    if (withCore || kCoreMethods.count(call.method) == 0) names.push_back(call.method);
  }
  return names;
}

std::vector<sim::Call> callsOf(const std::vector<sim::Call>& calls, const std::string& method) {
  std::vector<sim::Call> out;
  for (const sim::Call& call : calls) {
    if (call.method == method) out.push_back(call);
  }
  return out;
}

void SimTest::SetUp() {
  if (simControl().connected()) vr::VR_Shutdown();
  simControl().reset();
}

void SimTest::TearDown() {
  // The product must stay within what the runtime offers it; the runtime answers anything else
  // as unsupported, which a test that looks only at results would not notice.
  if (!unexpectedCallsAllowed_) expectNoUnexpectedCalls(simControl().trace());
  // A test may end with the connection open (the quit path keeps it), which the next test's
  // VR_Init must not find.
  if (simControl().connected()) vr::VR_Shutdown();
  simControl().setTimeSource(nullptr);
}

}  // namespace sim_test
