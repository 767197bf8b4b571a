// Placeholder until the renderer lands: no frames.
#include "sim/frames.h"

bool framesEnabled() { return false; }
void framesOnPoseQuery(const SimView&) {}
void framesFinish() {}
