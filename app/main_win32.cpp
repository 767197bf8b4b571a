// The program's entry point on Windows: a GUI-subsystem program with no window and no console.
// All four arguments are ignored: there are no settings to take from outside.
#include "entry_point.h"
#include "overlay_log.h"
#include "process_start.h"
#include "run_app.h"
#include "windows_lean.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  platform::prepareProcessStart();
  startOverlayLog();
  const int exitCode = runEntryPoint(runApp);
  endOverlayLog();
  return exitCode;
}
