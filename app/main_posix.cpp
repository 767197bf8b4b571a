// The program's entry point on POSIX systems. It takes no settings: only --help and --version are
// answered, any other argument is ignored. Whoever started it may have closed a standard stream
// or may stop reading one; the process is made safe from both before the run.
#include "app/entry_point.h"
#include "app/overlay_log.h"
#include "app/program_help.h"
#include "app/run_app.h"
#include "platform/process_start.h"
#include "platform/program_arguments.h"

int main(int argc, char** argv) {
  platform::prepareProcessStart();
  if (answerHelpOrVersion(platform::programArguments(argc, argv))) {
    return 0;
  }
  startOverlayLog();
  const int exitCode = runEntryPoint(runApp);
  endOverlayLog();
  return exitCode;
}
