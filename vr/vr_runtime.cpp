// The overlay interface through the SDK header's own module context, which keeps the init token
// and the cached interface pointers.
#include "vr_runtime.h"

vr::IVROverlay* overlayInterface() { return vr::VROverlay(); }
