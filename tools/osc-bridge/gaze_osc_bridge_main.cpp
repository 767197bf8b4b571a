// gaze-osc-bridge: publishes the gaze that an eye tracker's hub sends as OSC in the shared block.
#include <string>

#include "bridge_options.h"
#include "osc_bridge.h"
#include "output_lines.h"
#include "tool_main.h"
#include "udp_socket.h"

namespace {

void wakeTheRun(void* waker) { platform::wakeUdpWait(*static_cast<platform::UdpWaker*>(waker)); }

}  // namespace

int main(int argc, char** argv) {
  const ParsedCommandLine<BridgeOptions> parsed = parseBridgeArgs(startTool(argc, argv));
  if (parsed.status != CommandLineStatus::kRun) {
    return endCommandLine("gaze-osc-bridge", parsed);
  }
  static platform::UdpWaker waker;
  std::string errorText;
  if (!platform::openUdpWaker(waker, errorText)) {
    writeLine(stderr, "gaze-osc-bridge: cannot make the socket a stop request wakes: ", errorText);
    return kExitFailed;
  }
  BridgeControl control{startStoppableRun(wakeTheRun, &waker)};
  control.waker = &waker;
  const int exitCode = runBridge(parsed.options, BridgeStreams{}, control);
  platform::closeUdpWaker(waker);
  return exitCode;
}
