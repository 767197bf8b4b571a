// The program's entry point on Windows: a GUI-subsystem program with no window and no console.
// All four arguments are ignored: there are no settings to take from outside.
#include "app/entry_point.h"
#include "app/run_app.h"
#include "platform/process_start.h"
#include "platform/windows_lean.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  platform::prepareProcessStart();
  return runEntryPoint(runApp);
}
