// The registration tool's command line: what to do, or the text and exit code to end with.
#pragma once

#include <string>
#include <vector>

enum class RegisterAction { kRegister, kRemove, kStatus };

inline constexpr int kRegisterExitOk = 0;
inline constexpr int kRegisterExitFailed = 1;
inline constexpr int kRegisterExitUsage = 2;

// Whether the runtime starts gaze-osc-bridge too, as a registration leaves it.
enum class BridgeChoice {
  kAsSaved,  // when its options are saved beside the manifest (a later registration keeps that)
  kStart,    // --with-bridge: save `bridgeOptions` and start it
  kStop,     // --without-bridge: do not start it, and forget its saved options
};

struct RegisterArgs {
  RegisterAction action = RegisterAction::kRegister;
  BridgeChoice bridge = BridgeChoice::kAsSaved;
  std::vector<std::string> bridgeOptions;  // the bridge's own options, checked by its parser
  bool update = false;    // --update: keep whether each program starts with the runtime
  bool finished = false;  // --help or bad arguments: write `out` and `err`, exit with `exitCode`
  int exitCode = kRegisterExitOk;
  std::string out;
  std::string err;
};

// Parses the command line (argv[0] is the program); no option means register. Everything after
// --with-bridge is the bridge's.
RegisterArgs parseRegisterArgs(int argc, const char* const* argv);
