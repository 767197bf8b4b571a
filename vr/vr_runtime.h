// Access to the runtime's overlay interface through the SDK's cached accessor: the cache is
// dropped when the runtime's init token changes, and a null is fetched again on the next call.
#pragma once

#include <openvr.h>

#include <string>

// The overlay interface ("IVROverlay_028") of the current connection, or null.
vr::IVROverlay* overlayInterface();

// The VR runtime's folder as the client library finds it (its registration file, or
// VR_OVERRIDE), for the log; the client library's reason when it finds none.
std::string runtimePathText();
