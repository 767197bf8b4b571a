// Connecting to the VR runtime as an overlay application with the two overlays, and giving them
// and the connection back.
#pragma once

#include "core/gaze_overlay_app.h"

// Connects and creates the cursor overlay, then the target overlay. False after one line on
// standard error; releases nothing on failure.
bool initVr(GazeOverlayApp& app);

// Hides and destroys the cursor then the target overlay, and ends the connection, each step
// skipped when its resource is absent. Writes nothing.
void shutdownVr(GazeOverlayApp& app);
