// The steps every tool's main takes around its own work: its start and arguments, the end of a
// command line that asked for help or the version or was refused, and the start of a run that
// stops on request.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/parsed_command_line.h"

// The tool's first step (the process's start, platform::prepareProcessStart, then its console
// shows UTF-8, platform::useUtf8Console); returns the arguments that follow the program name, in
// UTF-8 (platform::programArguments).
std::vector<std::string> startTool(int argc, const char* const* argv);

// Ends a command line that does not run: the help page or version line `text` on standard output
// and exit code 0, or for kError "<program>: <text>" and "Try <program> --help" on standard error
// and exit code 2.
int endCommandLine(std::string_view program, CommandLineStatus status, std::string_view text);

template <typename Options>
int endCommandLine(std::string_view program, const ParsedCommandLine<Options>& parsed) {
  return endCommandLine(program, parsed.status, parsed.text);
}

// Opens the tool's log: `logOption` is its --log value, empty where none was given (the log then
// goes where the environment puts it), "none" for no log. See platform::startProgramLog.
void startToolLog(const char* program, const std::string& logOption);

// Says in the log how the tool ended, and closes it; returns `exitCode`.
int endToolLog(const char* program, int exitCode);

// Stop requests (Ctrl-C and the like) turned into the returned flag, which the run polls; each
// request also calls `wake(context)` when given (see platform::watchStopRequests). Call once,
// before the run.
std::atomic<bool>& startStoppableRun(void (*wake)(void* context) = nullptr,
                                     void* context = nullptr);
