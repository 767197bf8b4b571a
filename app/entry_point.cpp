// The entry points' shared body. The program has no console and no caller to tell, so an
// unexpected failure is reported on standard error and the exit code stays 0 as on every path.
#include "app/entry_point.h"

#include <exception>

#include "core/output_lines.h"

int runEntryPoint(void (*run)(GazeOverlayApp&)) noexcept {
  try {
    GazeOverlayApp app;
    run(app);
  } catch (const std::exception& failure) {
    writeErrLine("Unexpected failure: ", failure.what());
  } catch (...) {
    writeErrLine("Unexpected failure: ", "unknown exception");
  }
  return 0;
}
