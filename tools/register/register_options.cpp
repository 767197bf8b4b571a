// The registration tool's command line, read with CLI11 and the tools' shared means.
#include "tools/register/register_options.h"

#include <CLI/CLI.hpp>

#include "tools/common/bridge_launch.h"
#include "tools/common/command_line.h"
#include "tools/osc-bridge/bridge_options.h"

// Turns the arguments into RegisterOptions in three stages: the line is cut at --with-bridge,
// CLI11 reads the part up to and including that flag, and the flags it set are then mapped to an
// action and a bridge choice. The words cut off are checked by parseBridgeArgs and kept as given.
// A line that is not to be run comes back through the result's status, so the caller must look at
// that before the options.
ParsedCommandLine<RegisterOptions> parseRegisterArgs(const std::vector<std::string>& args) {
  CLI::App app{
      "Registers gaze-overlay with the VR runtime so that the runtime starts it, using the "
      "manifest beside this tool. With no option it registers and turns on starting with the "
      "runtime.",
      "gaze-overlay-register"};
  prepareCommandLine(app,
                     {{kExitOk, "done"},
                      {kExitFailed, "the runtime or a file refused, or --status found a problem"},
                      {kExitUsage, "bad arguments"}});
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
      "follow (all the rest of the line, e.g. --listen 9100 --forward 127.0.0.1:9000), saved "
      "beside the manifest");
  CLI::Option* withoutOption = app.add_flag(
      "--without-bridge", withoutBridge,
      "no longer have the runtime start gaze-osc-bridge, and forget its saved options");
  CLI::Option* updateOption =
      app.add_flag("--update", update,
                   "register this folder keeping whether each program starts with the runtime "
                   "(for installers: a user's choice stays)");
  // These three belong to registering, so none goes with --remove or --status; --update may still
  // join either bridge flag.
  for (CLI::Option* choice : {withOption, withoutOption, updateOption}) {
    choice->excludes(removeOption)->excludes(statusOption);
  }
  withOption->excludes(withoutOption);

  ParsedCommandLine<RegisterOptions> parsed;
  RegisterOptions& options = parsed.options;
  // The bridge's options are its own: its parser, not this one, reads them.
  std::vector<std::string> own = args;
  for (auto at = own.begin(); at != own.end(); ++at) {
    if (*at == "--with-bridge") {
      // Copied before the erase takes them away. The flag itself stays, so CLI11 still sets
      // withBridge and applies the exclusions. For --update --with-bridge --listen 9100, own keeps
      // the first two words and bridgeOptions gets the last two; an --update after the flag would
      // go to the bridge.
      options.bridgeOptions.assign(at + 1, own.end());
      own.erase(at + 1, own.end());
      break;
    }
  }
  if (!takeOutcome(readCommandLine(app, own), parsed)) {
    return parsed;
  }
  // At most one of the two is set, as they exclude each other; with neither, the default kRegister
  // stands.
  if (remove) options.action = RegisterAction::kRemove;
  if (status) options.action = RegisterAction::kStatus;
  if (withoutBridge) options.bridge = BridgeChoice::kStop;
  options.update = update;
  if (withBridge) {
    options.bridge = BridgeChoice::kStart;
    // Checked now, so that a mistyped option is said here and not lost where the runtime starts
    // the bridge with no console.
    for (const std::string& option : options.bridgeOptions) {
      // Refused by name because the test after the loop turns away only kError, which a request
      // for help or the version need not give.
      if (option == kBridgeWithRuntimeOption || option == "--help" || option == "-h" ||
          option == "--version") {
        return refuseLine(parsed, "--with-bridge: " + option + " is not an option to save");
      }
    }
    const ParsedCommandLine<BridgeOptions> bridge = parseBridgeArgs(options.bridgeOptions);
    if (bridge.status == CommandLineStatus::kError) {
      return refuseLine(parsed,
                        "--with-bridge: gaze-osc-bridge refuses its options: " + bridge.text);
    }
  }
  return parsed;
}
