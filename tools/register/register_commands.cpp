// The runtime side of the registration tool: manifest and auto-launch calls, and what they mean
// to the user when refused.
#include "register_commands.h"

#include <string>

#include "output_lines.h"
#include "register_app_key.h"
#include "register_options.h"

namespace {

constexpr char kPrefix[] = "gaze-overlay-register: ";

// The runtime's own name for a refusal, on one line, with a hint where users are known to trip.
int refused(vr::IVRApplications& applications, const char* method, vr::EVRApplicationError error,
            const RegisterStreams& streams) {
  const char* name = applications.GetApplicationsErrorNameFromEnum(error);
  std::string line = std::string(kPrefix) + "the VR runtime refused " + method + ": " +
                     (name != nullptr ? name : std::to_string(static_cast<int>(error)));
  if (error == vr::VRApplicationError_UnknownApplication) {
    line += std::string(" (the manifest must name the key ") + kAppKey + " exactly)";
  }
  writeLine(streams.err, line);
  return kRegisterExitFailed;
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

int registerWithRuntime(vr::IVRApplications& applications, const ProgramFolder& folder,
                        const RegisterStreams& streams) {
  const char* manifest = folder.manifestPath.c_str();
  if (const vr::EVRApplicationError error = applications.AddApplicationManifest(manifest, false);
      error != vr::VRApplicationError_None) {
    return refused(applications, "AddApplicationManifest", error, streams);
  }
  if (const vr::EVRApplicationError error = applications.SetApplicationAutoLaunch(kAppKey, true);
      error != vr::VRApplicationError_None) {
    return refused(applications, "SetApplicationAutoLaunch", error, streams);
  }
  writeLine(streams.out, std::string("Registered ") + kAppKey + " with the VR runtime from " +
                             folder.manifestPath + "; the runtime now starts gaze-overlay.");
  writeLine(streams.out,
            "To stop that, switch gaze-overlay off in the runtime's settings among the startup "
            "overlay apps, or run gaze-overlay-register --remove.");
  writeLine(streams.out,
            "After moving this folder, run gaze-overlay-register again; a new registration may "
            "show only after the runtime restarts.");
  return kRegisterExitOk;
}

int removeFromRuntime(vr::IVRApplications& applications, const ProgramFolder& folder,
                      const RegisterStreams& streams) {
  const bool wasInstalled = applications.IsApplicationInstalled(kAppKey);
  if (wasInstalled) {
    if (const vr::EVRApplicationError error = applications.SetApplicationAutoLaunch(kAppKey, false);
        error != vr::VRApplicationError_None) {
      return refused(applications, "SetApplicationAutoLaunch", error, streams);
    }
  }
  if (const vr::EVRApplicationError error =
          applications.RemoveApplicationManifest(folder.manifestPath.c_str());
      error != vr::VRApplicationError_None) {
    return refused(applications, "RemoveApplicationManifest", error, streams);
  }
  // A registration made from another folder is not this manifest's to remove.
  if (applications.IsApplicationInstalled(kAppKey)) {
    writeLine(streams.err, std::string(kPrefix) + "starting with the runtime is off, but " +
                               kAppKey +
                               " is still registered, from a manifest in another folder: run "
                               "gaze-overlay-register --remove from there");
    return kRegisterExitFailed;
  }
  writeLine(streams.out, wasInstalled
                             ? std::string("Removed ") + kAppKey +
                                   " from the VR runtime; it no longer starts gaze-overlay."
                             : std::string(kAppKey) +
                                   " was not registered with the VR runtime; nothing to "
                                   "remove.");
  return kRegisterExitOk;
}

int reportRuntimeStatus(vr::IVRApplications& applications, const RegisterStreams& streams) {
  const bool installed = applications.IsApplicationInstalled(kAppKey);
  const bool autoLaunch = applications.GetApplicationAutoLaunch(kAppKey);
  writeLine(streams.out, std::string(kAppKey) + " registered with the VR runtime: " +
                             yesNo(installed) + (installed ? "" : " (run gaze-overlay-register)"));
  writeLine(streams.out,
            std::string(kAppKey) + " starts with the VR runtime: " + yesNo(autoLaunch));
  return kRegisterExitOk;
}

void writeCheck(const StatusCheck& check, const RegisterStreams& streams) {
  writeLine(streams.out, check.ok ? "ok: " : "problem: ", check.text);
}
