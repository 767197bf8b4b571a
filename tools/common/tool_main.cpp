// What the tools' mains share, so that each main holds only its own steps.
#include "tools/common/tool_main.h"

#include <cstdio>
#include <string>

#include "core/output_lines.h"
#include "platform/console.h"
#include "platform/log_file.h"
#include "platform/process_start.h"
#include "platform/program_arguments.h"
#include "platform/stop_request.h"

std::vector<std::string> startTool(int argc, const char* const* argv) {
  // First of all, so that even the help text cannot go into a file or end the tool by SIGPIPE.
  platform::prepareProcessStart();
  platform::useUtf8Console();
  return platform::programArguments(argc, argv);
}

int endCommandLine(std::string_view program, CommandLineStatus status, std::string_view text) {
  if (status != CommandLineStatus::kError) {
    writeLines(stdout, text);
    return kExitOk;
  }
  writeLine(stderr, std::string(program) + ": ", text);
  writeLine(stderr, "Try " + std::string(program) + " --help");
  return kExitUsage;
}

void startToolLog(const char* program, const std::string& logOption) {
  platform::LogChoice choice;
  if (logOption == "none") {
    choice.kind = platform::LogChoice::Kind::kOff;
  } else if (!logOption.empty()) {
    choice = {platform::LogChoice::Kind::kFile, logOption};
  }
  platform::startProgramLog(program, choice);
}

int endToolLog(const char* program, int exitCode) {
  platform::writeLogLine(std::string(program) + " ended, exit code ", std::to_string(exitCode));
  platform::closeLog();
  return exitCode;
}

std::atomic<bool>& startStoppableRun(void (*wake)(void* context), void* context) {
  static std::atomic<bool> stopRequested{false};
  platform::watchStopRequests(stopRequested, wake, context);
  return stopRequested;
}
