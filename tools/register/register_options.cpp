// The registration tool's command line, read with CLI11 and the tools' shared means.
#include "register_options.h"

#include <CLI/CLI.hpp>

#include <vector>

#include "bridge_launch.h"
#include "bridge_options.h"
#include "command_line.h"

RegisterArgs parseRegisterArgs(int argc, const char* const* argv) {
  CLI::App app{
      "Registers gaze-overlay with the VR runtime so that the runtime starts it, using the "
      "manifest beside this tool. With no option it registers and turns on starting with the "
      "runtime.",
      "gaze-overlay-register"};
  answerHelpAtOnce(app);
  bool remove = false;
  bool status = false;
  bool withBridge = false;
  bool withoutBridge = false;
  bool update = false;
  CLI::Option* removeOption =
      app.add_flag("--remove", remove, "turn starting with the runtime off and unregister");
  CLI::Option* statusOption =
      app.add_flag("--status", status,
                   "say whether it is registered and starts with the runtime, whether "
                   "gaze-osc-bridge does and runs, and check the files beside the program and "
                   "the gaze block")
          ->excludes(removeOption);
  CLI::Option* withOption = app.add_flag(
      "--with-bridge", withBridge,
      "[BRIDGE OPTIONS...] also have the runtime start gaze-osc-bridge, with the options that "
      "follow (all the rest of the line, e.g. --listen 9001 --forward 127.0.0.1:9000), saved "
      "beside the manifest");
  CLI::Option* withoutOption = app.add_flag(
      "--without-bridge", withoutBridge,
      "no longer have the runtime start gaze-osc-bridge, and forget its saved options");
  CLI::Option* updateOption =
      app.add_flag("--update", update,
                   "register this folder keeping whether each program starts with the runtime (for "
                   "installers: a user's choice stays)");
  for (CLI::Option* choice : {withOption, withoutOption, updateOption}) {
    choice->excludes(removeOption)->excludes(statusOption);
  }
  withOption->excludes(withoutOption);
  app.footer(
      "Exit codes: 0 done, 1 the runtime or a file refused or --status found a problem, 2 bad "
      "arguments.");

  RegisterArgs args;
  std::vector<std::string> given(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The bridge's options are its own: its parser, not this one, reads them.
  for (auto at = given.begin(); at != given.end(); ++at) {
    if (*at == "--with-bridge") {
      args.bridgeOptions.assign(at + 1, given.end());
      given.erase(at + 1, given.end());
      break;
    }
  }
  const CommandLineOutcome outcome = readCommandLine(app, given);
  if (outcome.status == CommandLineStatus::kHelp) {
    args.finished = true;
    args.out = app.help();
    return args;
  }
  if (outcome.status == CommandLineStatus::kError) {
    args.finished = true;
    args.exitCode = kRegisterExitUsage;
    args.err = "gaze-overlay-register: " + outcome.error + "\n" + app.help();
    return args;
  }
  if (remove) args.action = RegisterAction::kRemove;
  if (status) args.action = RegisterAction::kStatus;
  if (withoutBridge) args.bridge = BridgeChoice::kStop;
  args.update = update;
  if (withBridge) {
    args.bridge = BridgeChoice::kStart;
    // Checked now, so that a mistyped option is said here and not lost where the runtime starts
    // the bridge with no console.
    std::string problem;
    for (const std::string& option : args.bridgeOptions) {
      if (option == kBridgeWithRuntimeOption || option == "--help" || option == "-h") {
        problem = option + " is not an option to save";
      }
    }
    if (problem.empty()) {
      const ParsedBridgeArgs bridge = parseBridgeArgs(args.bridgeOptions);
      if (bridge.status == BridgeParseStatus::kError) problem = bridge.text;
    }
    if (!problem.empty()) {
      args.finished = true;
      args.exitCode = kRegisterExitUsage;
      args.err =
          "gaze-overlay-register: --with-bridge: gaze-osc-bridge refuses its options: " + problem +
          "\n" + app.help();
    }
  }
  return args;
}
