// The applications the stand-in runtime knows from their manifests. Those added for good are kept
// in a file under VR_CONFIG_PATH, so that a later process (another run of the registration tool,
// say) sees what an earlier one registered, as a runtime keeps its list across sessions.
#pragma once

#include <openvr.h>

#include <string>
#include <vector>

#include "sim/sim_state.h"

namespace sim {

// $VR_CONFIG_PATH/vrsim_applications.json; empty while VR_CONFIG_PATH is unset, and then
// registrations last only as long as the process.
std::string registryFilePath();

// The registrations in the file, as a later process reads them (the session, say). A missing
// file holds none; a broken one is reported on standard error and read as empty.
std::vector<AppRegistration> savedRegistrations();

// Replaces the saved registrations in `state` with those in the file, keeping the temporary ones.
// A missing file holds none; a broken one is reported on standard error and read as empty.
void loadRegistry(SimState& state);

// Writes every registration that is not temporary to the file, replacing it whole; false when it
// cannot be written.
bool saveRegistry(const SimState& state);

// The applications of the manifest at the absolute UTF-8 `path`: VRApplicationError_InvalidManifest
// when it cannot be read or is not a manifest (JSON with a non-empty list `applications` whose
// entries each have an `app_key` that fits k_unMaxApplicationKeyLength, no key twice, and a binary
// path for this system and `arguments` that are text if given). The binary path is made absolute
// against the manifest's folder, and its folder is the working directory, the one the SDK documents
// for a process started without one.
vr::EVRApplicationError readManifest(const char* path, std::vector<AppRegistration>& out);

}  // namespace sim
