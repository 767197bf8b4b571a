// gaze-osc-bridge's part of a registration: whether the VR runtime starts it too, with the options
// saved beside the manifest, and what --status says of it.
#pragma once

#include <openvr.h>

#include <string>

#include "tools/register/register_checks.h"
#include "tools/register/register_commands.h"
#include "tools/register/register_options.h"

// Whether the runtime started a program so far, asked before the manifest is added again.
struct StartBefore {
  bool registered = false;
  bool autoLaunch = false;
};

StartBefore askStartBefore(vr::IVRApplications& applications, const char* appKey);

// The saved options' file beside the manifest.
std::string bridgeOptionsPath(const ProgramFolder& folder);

// After gaze-overlay's registration: saves or forgets the bridge's options as `args` asks and
// sets whether the runtime starts the bridge (with --update as before, else when options are
// saved). A manifest without the bridge's key leaves it out, unless --with-bridge asked for it.
int registerBridge(vr::IVRApplications& applications, const ProgramFolder& folder,
                   const RegisterOptions& args, const StartBefore& before,
                   const RegisterStreams& streams);

// Before the manifest is removed: the runtime no longer starts the bridge. The saved options stay
// for a later registration.
int stopStartingBridge(vr::IVRApplications& applications, const RegisterStreams& streams);

// Whether the bridge is registered and starts with the runtime, with which options, whether it
// runs and whether it has published a gaze; false when something of that is amiss (options that
// the bridge would refuse), not when the bridge is simply not used.
bool reportBridgeStatus(vr::IVRApplications& applications, const ProgramFolder& folder,
                        const RegisterStreams& streams);
