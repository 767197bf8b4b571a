// A validation run in the headset: connects to the VR runtime as an overlay application, shows
// the countdown and then each target head-locked, reads the gaze block between, and gives back
// what it measured.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "tools/validate/validation_record.h"

struct SessionOutcome {
  int exitCode = 0;       // kExit*, kValidateExitStopped or kValidateExitTooFewMeasured
  std::string failure;    // the line for standard error when the run could not take place
  bool measured = false;  // the record holds a run (whole or stopped early) worth writing
  RunFigures figures;     // of the record, when measured: the reads judged once
};

// Runs the whole check with `options`, filling `record`. A stop request (`stop`) or the runtime's
// quit event ends it early with what was measured. Progress lines go to `progress` (none when the
// options say quiet). Fewer than half the targets measured ends with kValidateExitTooFewMeasured.
SessionOutcome runValidation(const ValidateOptions& options, std::atomic<bool>& stop,
                             std::FILE* progress, ValidationRecord& record);
