// The registration tool's command line: what to do.
#pragma once

#include <string>
#include <vector>

#include "parsed_command_line.h"

enum class RegisterAction { kRegister, kRemove, kStatus };

// Exit codes of gaze-overlay-register: the tools' own (kExitFailed: the runtime or a file refused,
// or --status found a problem).
struct RegisterOptions {
  RegisterAction action = RegisterAction::kRegister;
};

// Reads the arguments that follow the program name; no option means register.
ParsedCommandLine<RegisterOptions> parseRegisterArgs(const std::vector<std::string>& args);
