// Where the VR runtime will start gaze-overlay, as it answers for the registration, and what the
// program finds from there: a registration keeps its folder when the folder is moved away.
#pragma once

#include <openvr.h>

#include <string>

#include "tools/register/register_checks.h"

struct LaunchPlace {
  std::string binaryPath;        // empty when the runtime does not say (see `error`)
  std::string workingDirectory;  // empty when the runtime names none
  vr::EVRApplicationError error = vr::VRApplicationError_None;  // why `binaryPath` is empty
};

// Asks the runtime for the binary path and working directory it keeps for the key.
LaunchPlace askLaunchPlace(vr::IVRApplications& applications);

// The folder of the file at `path`.
std::string folderOfFile(const std::string& path);

// Whether the two folders are one: the same entry when both exist, else the same path.
bool sameFolder(const std::string& a, const std::string& b);

// Whether a folder is there at `path`.
bool folderIsThere(const std::string& path);

// Whether gaze-overlay, started as the runtime will start it, finds both pictures: under the
// working directory, or beside its own file (links followed), as the program looks.
StatusCheck checkPicturesFromLaunchPlace(const LaunchPlace& place);

// The tool of that name in `folder`, quoted for a command line, with `option` after it if any.
std::string toolCommand(const std::string& folder, const std::string& toolName,
                        const char* option = nullptr);
