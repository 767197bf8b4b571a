// gaze-osc-bridge: publishes the gaze that an eye tracker's hub sends as OSC in the shared block.
#include <string>
#include <vector>

#include "core/output_lines.h"
#include "platform/program_path.h"
#include "platform/udp_socket.h"
#include "tools/common/bridge_launch.h"
#include "tools/common/saved_options.h"
#include "tools/common/tool_main.h"
#include "tools/osc-bridge/bridge_options.h"
#include "tools/osc-bridge/osc_bridge.h"
#include "tools/osc-bridge/runtime_quit.h"

namespace {

constexpr char kProgram[] = "gaze-osc-bridge";

// Reads the command line, answers help or a refusal at once, and otherwise runs the bridge until
// it fails or a stop request sets the flag and wakes its socket wait.
void wakeTheRun(void* waker) { platform::wakeUdpWait(*static_cast<platform::UdpWaker*>(waker)); }

// Started by the runtime: the options saved beside the program come first, then the command
// line's. False, with the line said, when they cannot be had or are refused.
bool addSavedOptions(std::vector<std::string>& args, ParsedCommandLine<BridgeOptions>& parsed,
                     int& exitCode) {
  std::string path;
  std::string errorText;
  if (!platform::pathBesideProgramUtf8(kBridgeOptionsFileName, path, errorText)) {
    writeLine(stderr,
              std::string(kProgram) + ": cannot tell where this program lies: " + errorText);
    exitCode = kExitFailed;
    return false;
  }
  std::vector<std::string> saved;
  const SavedOptionsStatus status = readSavedOptions(path, saved, errorText);
  if (status == SavedOptionsStatus::kError) {
    writeLine(stderr, std::string(kProgram) + ": the saved options " + path + " " + errorText);
    exitCode = kExitFailed;
    return false;
  }
  if (status == SavedOptionsStatus::kAbsent) {
    writeLine(stderr, std::string(kProgram) + ": no saved options at " + path +
                          ": running with the defaults (gaze-overlay-register --with-bridge "
                          "saves them)");
    return true;
  }
  saved.insert(saved.end(), args.begin(), args.end());
  args = std::move(saved);
  parsed = parseBridgeArgs(args);
  if (parsed.status != CommandLineStatus::kRun) {
    if (parsed.status == CommandLineStatus::kError) {
      parsed.text += " (with the options saved in " + path + ")";
    }
    exitCode = endCommandLine(kProgram, parsed);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = startTool(argc, argv);
  ParsedCommandLine<BridgeOptions> parsed = parseBridgeArgs(args);
  if (parsed.status == CommandLineStatus::kError) {
    // Started by the VR runtime, a refusal is read only in the log.
    startToolLog(kProgram, {});
    return endToolLog(kProgram, endCommandLine(kProgram, parsed));
  }
  if (parsed.status != CommandLineStatus::kRun) {
    return endCommandLine(kProgram, parsed);
  }
  // Before the saved options, so that their refusal reaches the log too; saved options that move
  // the log move it from there on.
  const std::string logOption = parsed.options.logPath;
  startToolLog(kProgram, logOption);
  int exitCode = kExitOk;
  if (parsed.options.withRuntime && !addSavedOptions(args, parsed, exitCode)) {
    return endToolLog(kProgram, exitCode);
  }
  if (parsed.options.logPath != logOption) {
    startToolLog(kProgram, parsed.options.logPath);
  }
  static platform::UdpWaker waker;
  std::string errorText;
  if (!platform::openUdpWaker(waker, errorText)) {
    writeLine(stderr, "gaze-osc-bridge: cannot make the socket a stop request wakes: ", errorText);
    return endToolLog(kProgram, kExitFailed);
  }
  std::atomic<bool>& stopRequested = startStoppableRun(wakeTheRun, &waker);
  // The runtime's quit ends the run as a stop request does; the run itself is the same.
  static RuntimeWatch watch;
  if (parsed.options.withRuntime) {
    if (!connectToRuntime(watch, errorText)) {
      writeLine(stderr, std::string(kProgram) + ": started with the VR runtime (" +
                            kBridgeWithRuntimeOption + "), but it cannot be reached: " + errorText +
                            "; ending");
      platform::closeUdpWaker(waker);
      return endToolLog(kProgram, kExitFailed);
    }
    startRuntimeWatch(watch, stopRequested, wakeTheRun, &waker);
    if (!parsed.options.quiet) {
      writeLine(stdout, std::string(kProgram) +
                            ": started with the VR runtime; it ends when the runtime quits");
    }
  }
  BridgeControl control{stopRequested};
  control.waker = &waker;
  exitCode = runBridge(parsed.options, BridgeStreams{}, control);
  endRuntimeWatch(watch);
  if (watch.quitSeen && !parsed.options.quiet) {
    writeLine(stdout, std::string(kProgram) + ": the VR runtime quit");
  }
  platform::closeUdpWaker(waker);
  return endToolLog(kProgram, exitCode);
}
