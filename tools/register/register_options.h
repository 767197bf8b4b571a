// The registration tool's command line: what to do.
#pragma once

#include <string>
#include <vector>

#include "tools/common/parsed_command_line.h"

enum class RegisterAction { kRegister, kRemove, kStatus };

// Exit codes of gaze-overlay-register: the tools' own (kExitFailed: the runtime or a file refused,
// or --status found a problem).

// Whether the runtime starts gaze-osc-bridge too, as a registration leaves it.
enum class BridgeChoice {
  kAsSaved,  // when its options are saved beside the manifest (a later registration keeps that)
  kStart,    // --with-bridge: save `bridgeOptions` and start it
  kStop,     // --without-bridge: do not start it, and forget its saved options
};

struct RegisterOptions {
  RegisterAction action = RegisterAction::kRegister;
  BridgeChoice bridge = BridgeChoice::kAsSaved;
  std::vector<std::string> bridgeOptions;  // the bridge's own options, checked by its parser
  bool update = false;  // --update: keep whether each program starts with the runtime
};

// Reads the arguments that follow the program name; no option means register. Everything after
// --with-bridge is the bridge's.
ParsedCommandLine<RegisterOptions> parseRegisterArgs(const std::vector<std::string>& args);
