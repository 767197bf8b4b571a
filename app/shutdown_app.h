// The end of a run: everything the record holds given back, the gaze link first.
#pragma once

#include "core/gaze_overlay_app.h"

// Releases the gaze link, then hides and destroys the cursor and the target overlay and ends the
// connection (shutdownVr), each step skipped when its resource is absent. Writes nothing.
void shutdownApp(GazeOverlayApp& app);
