// The run: set-up, then passes until one of them ends the run.
#include "app/run_app.h"

void runApp(GazeOverlayApp& app) {
  RunState run;
  if (!setUpRun(app, run)) {
    return;
  }
  while (runPass(app, run) == PassOutcome::kContinue) {
  }
}
