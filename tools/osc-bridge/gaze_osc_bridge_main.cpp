// gaze-osc-bridge: publishes the gaze that an eye tracker's hub sends as OSC in the shared block.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge_options.h"
#include "osc_bridge.h"
#include "output_lines.h"
#include "stop_request.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedBridgeArgs parsed = parseBridgeArgs(args);
  if (parsed.status == BridgeParseStatus::kHelp) {
    std::fwrite(parsed.text.data(), 1, parsed.text.size(), stdout);
    return kBridgeExitOk;
  }
  if (parsed.status == BridgeParseStatus::kError) {
    writeLine(stderr, "gaze-osc-bridge: ", parsed.text);
    writeLine(stderr, "Try gaze-osc-bridge --help");
    return kBridgeExitUsage;
  }
  static std::atomic<bool> stopRequested{false};
  platform::watchStopRequests(stopRequested);
  return runBridge(parsed.options, BridgeStreams{}, stopRequested);
}
