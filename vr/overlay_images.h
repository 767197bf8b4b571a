// Hands each overlay its picture from the assets folder under the working directory, or else from
// the one beside the program, then sets its width.
#pragma once

#include "core/gaze_overlay_app.h"
#include "core/picture_paths.h"

// True when the runtime accepted "assets/gaze_cursor.png" (the width is then set); false after a
// line on standard error, or silently when there is no overlay interface. The picture is taken
// from under the working directory, or when nothing is there, from beside the running program
// (symbolic links followed): whoever starts the program (a shortcut, a launcher, the VR runtime)
// chooses its working directory.
bool setCursorImage(GazeOverlayApp& app);

// The same for "assets/gaze_target.png" and the target overlay.
bool setTargetImage(GazeOverlayApp& app);
