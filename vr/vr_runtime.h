// Access to the runtime's overlay interface through the SDK's cached accessor: the cache is
// dropped when the runtime's init token changes, and a null is fetched again on the next call.
#pragma once

#include <openvr.h>

// The overlay interface ("IVROverlay_028") of the current connection, or null.
vr::IVROverlay* overlayInterface();
