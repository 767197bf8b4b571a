// What reading a tool's command line gives its main, and the exit codes every tool shares.
#pragma once

#include <string>

// Exit codes of every tool: done, failed (a line says why), bad arguments. A tool may add its
// own above these.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// How reading a command line ended: settings to run with, a request for the help or the version,
// or a refusal.
enum class CommandLineStatus { kRun, kHelp, kVersion, kError };

// The outcome of reading a tool's command line: the settings when it runs; otherwise the text to
// end with (the help page, the version line, or what was wrong).
template <typename Options>
struct ParsedCommandLine {
  CommandLineStatus status = CommandLineStatus::kRun;
  Options options;
  std::string text;
};
