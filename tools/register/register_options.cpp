// The registration tool's command line, read with CLI11.
#include "register_options.h"

#include <CLI/CLI.hpp>

#include <sstream>

RegisterArgs parseRegisterArgs(int argc, const char* const* argv) {
  CLI::App app{
      "Registers gaze-overlay with the VR runtime so that the runtime starts it, using the "
      "manifest beside this tool. With no option it registers and turns on starting with the "
      "runtime.",
      "gaze-overlay-register"};
  bool remove = false;
  bool status = false;
  app.add_flag("--remove", remove, "turn starting with the runtime off and unregister");
  app.add_flag("--status", status,
               "say whether it is registered and starts with the runtime, and check the files "
               "beside the program and the gaze block");
  app.footer(
      "Exit codes: 0 done, 1 the runtime or a file refused or --status found a problem, 2 bad "
      "arguments.");

  RegisterArgs args;
  try {
    app.parse(argc, argv);
    if (remove && status) throw CLI::ValidationError("--remove and --status: give one of them");
  } catch (const CLI::CallForHelp&) {
    args.finished = true;
    args.out = app.help();
    return args;
  } catch (const CLI::ParseError& error) {
    args.finished = true;
    args.exitCode = kRegisterExitUsage;
    args.err = std::string("gaze-overlay-register: ") + error.what() + "\n" + app.help();
    return args;
  }
  if (remove) args.action = RegisterAction::kRemove;
  if (status) args.action = RegisterAction::kStatus;
  return args;
}
