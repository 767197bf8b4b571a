// What the registration tool asks of the runtime, through its applications interface, for each
// action. Each writes its lines and gives back the exit code.
#pragma once

#include <openvr.h>

#include <cstdio>

#include "tools/register/register_checks.h"

struct RegisterStreams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Adds the manifest for good and turns starting with the runtime on (or, with `keepOff`, leaves
// it off as the user chose); says where to turn it off.
int registerWithRuntime(vr::IVRApplications& applications, const ProgramFolder& folder,
                        const RegisterStreams& streams, bool keepOff = false);

// Turns starting with the runtime off and removes the manifest; 0 also when nothing was there.
int removeFromRuntime(vr::IVRApplications& applications, const ProgramFolder& folder,
                      const RegisterStreams& streams);

// Says whether the key is registered and starts with the runtime, where the registration points
// and whether gaze-overlay finds its pictures from where the runtime starts it; 1 when any of
// that is amiss.
int reportRuntimeStatus(vr::IVRApplications& applications, const ProgramFolder& folder,
                        const RegisterStreams& streams);

// Writes one status check as "ok: ..." or "problem: ...".
void writeCheck(const StatusCheck& check, const RegisterStreams& streams);
