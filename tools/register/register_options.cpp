// The registration tool's command line, read with CLI11 and the tools' shared means.
#include "register_options.h"

#include <CLI/CLI.hpp>

#include <vector>

#include "command_line.h"

// Turns the arguments into one action, or into text and an exit code that runRegister hands back
// before it touches the runtime. The flags land in two locals first, and the action is set from
// them only after both early returns are passed.
RegisterArgs parseRegisterArgs(int argc, const char* const* argv) {
  CLI::App app{
      "Registers gaze-overlay with the VR runtime so that the runtime starts it, using the "
      "manifest beside this tool. With no option it registers and turns on starting with the "
      "runtime.",
      "gaze-overlay-register"};
  answerHelpAtOnce(app);
  bool remove = false;
  bool status = false;
  CLI::Option* removeOption =
      app.add_flag("--remove", remove, "turn starting with the runtime off and unregister");
  app.add_flag("--status", status,
               "say whether it is registered and starts with the runtime, and check the files "
               "beside the program and the gaze block")
      ->excludes(removeOption);
  app.footer(
      "Exit codes: 0 done, 1 the runtime or a file refused or --status found a problem, 2 bad "
      "arguments.");

  RegisterArgs args;
  // Skips argv[0]; with argc 0 both ends are argv, so the list is empty instead of a reversed
  // range.
  const CommandLineOutcome outcome =
      readCommandLine(app, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (outcome.status == CommandLineStatus::kHelp) {
    // The exit code keeps its default, kRegisterExitOk: asking for help is no failure.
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
  // --status excludes --remove, so the order of these two lines does not matter; with neither,
  // kRegister stands.
  if (remove) args.action = RegisterAction::kRemove;
  if (status) args.action = RegisterAction::kStatus;
  return args;
}
