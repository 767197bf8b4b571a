// The registration tool's command line: what to do, or the text and exit code to end with.
#pragma once

#include <string>

enum class RegisterAction { kRegister, kRemove, kStatus };

inline constexpr int kRegisterExitOk = 0;
inline constexpr int kRegisterExitFailed = 1;
inline constexpr int kRegisterExitUsage = 2;

struct RegisterArgs {
  RegisterAction action = RegisterAction::kRegister;
  bool finished = false;  // --help or bad arguments: write `out` and `err`, exit with `exitCode`
  int exitCode = kRegisterExitOk;
  std::string out;
  std::string err;
};

// Parses the command line (argv[0] is the program); no option means register.
RegisterArgs parseRegisterArgs(int argc, const char* const* argv);
