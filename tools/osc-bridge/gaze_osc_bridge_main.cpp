// gaze-osc-bridge: publishes the gaze that an eye tracker's hub sends as OSC in the shared block.
#include "bridge_options.h"
#include "osc_bridge.h"
#include "tool_main.h"

int main(int argc, char** argv) {
  const ParsedBridgeArgs parsed = parseBridgeArgs(toolArguments(argc, argv));
  if (parsed.status == BridgeParseStatus::kHelp) {
    return answerHelp(parsed.text, kBridgeExitOk);
  }
  if (parsed.status == BridgeParseStatus::kError) {
    return refuseCommandLine("gaze-osc-bridge", parsed.text, kBridgeExitUsage);
  }
  return runBridge(parsed.options, BridgeStreams{}, startStoppableRun());
}
