// The registration tool's command line, read with CLI11 and the tools' shared means.
#include "register_options.h"

#include <CLI/CLI.hpp>

#include "command_line.h"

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
  CLI::Option* removeOption =
      app.add_flag("--remove", remove, "turn starting with the runtime off and unregister");
  app.add_flag("--status", status,
               "say whether it is registered and starts with the runtime, and check the files "
               "beside the program and the gaze block")
      ->excludes(removeOption);

  ParsedCommandLine<RegisterOptions> parsed;
  if (!takeOutcome(readCommandLine(app, args), parsed)) {
    return parsed;
  }
  if (remove) parsed.options.action = RegisterAction::kRemove;
  if (status) parsed.options.action = RegisterAction::kStatus;
  return parsed;
}
