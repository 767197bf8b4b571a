// What both entry points do: make the record, run, and end with exit code 0 whatever happened.
#pragma once

#include "core/gaze_overlay_app.h"

// Makes a record with its defaults and hands it to `run`. An exception that escapes (memory
// running out, say) becomes one line on standard error. Always returns 0, the exit code.
int runEntryPoint(void (*run)(GazeOverlayApp&)) noexcept;
