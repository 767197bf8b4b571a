// The program's entry point on Windows: a GUI-subsystem program with no window and no console. It
// takes no settings: only --help and --version (read from the wide command line) are answered,
// any other argument is ignored.
#include "entry_point.h"
#include "overlay_log.h"
#include "process_start.h"
#include "program_arguments.h"
#include "program_help.h"
#include "run_app.h"
#include "windows_lean.h"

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
