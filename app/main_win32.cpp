// The program's entry point on Windows: a GUI-subsystem program with no window and no console. It
// takes no settings: only --help and --version (read from the wide command line) are answered,
// any other argument is ignored.
#include "app/entry_point.h"
#include "app/overlay_log.h"
#include "app/program_help.h"
#include "app/run_app.h"
#include "platform/process_start.h"
#include "platform/program_arguments.h"
#include "platform/windows_lean.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  platform::prepareProcessStart();
  if (answerHelpOrVersion(platform::programArguments(0, nullptr))) {
    return 0;
  }
  startOverlayLog();
  const int exitCode = runEntryPoint(runApp);
  endOverlayLog();
  return exitCode;
}
