// Pictures of what the wearer would see, drawn from the stand-in runtime's state: PNG frames and a
// contact sheet, written while GAZE_SIM_FRAMES names a folder.
#pragma once

#include "sim/render/view.h"

namespace render {

// Whether frames were asked for (read once from the environment).
bool framesEnabled();

// Called by the runtime on each head-pose query while framesEnabled(); draws and writes a frame
// when one is due.
void framesOnPoseQuery(const View& view);

// Called once when the runtime is shut down; writes the contact sheet.
void framesFinish();

// Called where the process is ending and its other threads are already gone (a Windows library
// unloaded at process exit): lets the workers go without waiting for them or writing the sheet,
// which could wait forever on a lock a vanished thread held.
void framesAbandon();

}  // namespace render
