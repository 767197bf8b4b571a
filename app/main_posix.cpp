// The program's entry point on POSIX systems. Arguments are ignored: there are no settings to
// take from outside. Whoever started it may have closed a standard stream or may stop reading
// one; the process is made safe from both before the run.
#include "entry_point.h"
#include "overlay_log.h"
#include "process_start.h"
#include "run_app.h"

int main() {
  platform::prepareProcessStart();
  startOverlayLog();
  const int exitCode = runEntryPoint(runApp);
  endOverlayLog();
  return exitCode;
}
