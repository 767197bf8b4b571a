// The program's entry point on POSIX systems. Arguments are ignored: there are no settings to
// take from outside. Whoever started it may have closed a standard stream or may stop reading
// one; the process is made safe from both before the run.
#include "app/entry_point.h"
#include "app/run_app.h"
#include "platform/process_start.h"

int main() {
  platform::prepareProcessStart();
  return runEntryPoint(runApp);
}
