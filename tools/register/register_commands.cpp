// The runtime side of the registration tool: manifest and auto-launch calls, and what they mean
// to the user when refused.
#include "tools/register/register_commands.h"

#include <string>

#include "core/output_lines.h"
#include "tools/register/register_app_key.h"
#include "tools/register/register_launch.h"
#include "tools/register/register_options.h"

namespace {

constexpr char kPrefix[] = "gaze-overlay-register: ";

// The runtime's own name for a refusal, on one line, with a hint where users are known to trip.
int refused(vr::IVRApplications& applications, const char* method, vr::EVRApplicationError error,
            const RegisterStreams& streams) {
  // The runtime may have no name for a code; the bare number is printed then, as building a string
  // from a null pointer is undefined.
  const char* name = applications.GetApplicationsErrorNameFromEnum(error);
  std::string line = std::string(kPrefix) + "the VR runtime refused " + method + ": " +
                     (name != nullptr ? name : std::to_string(static_cast<int>(error)));
  // These two refusals point to the manifest's content, so the hint names the entry to look at.
  // Other errors get the runtime's name alone.
  if (error == vr::VRApplicationError_UnknownApplication) {
    line += std::string(" (the manifest must name the key ") + kAppKey + " exactly)";
  } else if (error == vr::VRApplicationError_InvalidApplication) {
    line += " (the manifest must declare \"is_dashboard_overlay\": true)";
  }
  writeLine(streams.err, line);
  // Gives back the exit code so that a caller can end with `return refused(...)`.
  return kExitFailed;
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// The registration's folder when it is not this one, and the one command that mends it: for
// --status, registering again from here (which replaces it); for --remove, removing it there.
std::string registeredElsewhere(const LaunchPlace& place, const ProgramFolder& folder,
                                bool removing) {
  // Running the tool from this folder is the remedy in two of the cases below: registering again,
  // and taking over a registration whose folder is gone.
  const std::string here = toolCommand(folder.folder, folder.toolName);
  // Without a binary path there is no folder to name, so the advice stays general and no command
  // is built from an empty path.
  if (place.binaryPath.empty()) {
    return "from a manifest in another folder: run gaze-overlay-register --remove from there";
  }
  const std::string other = folderOfFile(place.binaryPath);
  // A manifest is removed by its own path, so the removal has to run in the folder it was
  // registered from. If that is /old and it still exists, the command is the tool in /old with
  // --remove. If /old is gone, no tool is left there to run, so the user registers from here
  // first, which replaces the entry, and then removes it from here.
  if (removing) {
    return folderIsThere(other) ? "from another folder, " + other + ": run " +
                                      toolCommand(other, folder.toolName, "--remove")
                                : "from " + other + ", which is gone: run " + here +
                                      " to take the registration over, then " +
                                      toolCommand(folder.folder, folder.toolName, "--remove");
  }
  // Continues the caller's sentence "the registration points to ", which is why the text starts in
  // the middle of one. Whether the other folder still exists changes only the wording; the command
  // is the same.
  return (folderIsThere(other) ? "another folder, " + other + ", not to this one, "
                               : other + ", which is gone, not to this folder, ") +
         folder.folder + ": registering again from here replaces it: run " + here;
}

// Half a registration (a manifest the runtime keeps that does not start gaze-overlay) helps
// nobody: takes the manifest back, so that a failure leaves nothing of it behind.
int takeBack(vr::IVRApplications& applications, const ProgramFolder& folder,
             const RegisterStreams& streams) {
  const bool undone = applications.RemoveApplicationManifest(folder.manifestPath.c_str()) ==
                      vr::VRApplicationError_None;
  // Both outcomes are reported, because a manifest that could not be taken back is still known to
  // the runtime and the user has to remove it.
  writeLine(streams.err, std::string(kPrefix) +
                             (undone ? "nothing was registered: the manifest " +
                                           folder.manifestPath + " was taken back"
                                     : "the manifest " + folder.manifestPath +
                                           " stays registered but does not start gaze-overlay; "
                                           "run gaze-overlay-register --remove"));
  // Taking the manifest back cleanly is still a failed registration, so the exit code does not
  // depend on `undone`.
  return kExitFailed;
}

}  // namespace

// Runs in a fixed order: add the manifest, make sure the key now belongs to this folder, then set
// auto-launch. Once the manifest is added, every failure goes through takeBack, so a new step
// placed after the first call should end the same way.
int registerWithRuntime(vr::IVRApplications& applications, const ProgramFolder& folder,
                        const RegisterStreams& streams, bool keepOff) {
  const char* manifest = folder.manifestPath.c_str();
  // The false says that the manifest is not temporary, so the runtime keeps it after this session.
  // A refusal here needs no takeBack, as nothing was added.
  if (const vr::EVRApplicationError error = applications.AddApplicationManifest(manifest, false);
      error != vr::VRApplicationError_None) {
    return refused(applications, "AddApplicationManifest", error, streams);
  }
  // A manifest that names another key leaves ours registered from wherever it was: auto-launch
  // must not be turned on for that one.
  if (const LaunchPlace place = askLaunchPlace(applications);
      !place.binaryPath.empty() && !sameFolder(folderOfFile(place.binaryPath), folder.folder)) {
    writeLine(streams.err, std::string(kPrefix) + "the manifest " + folder.manifestPath +
                               " does not register " + kAppKey + ", which stays registered from " +
                               folderOfFile(place.binaryPath) +
                               " (the manifest must name the key " + kAppKey + " exactly)");
    return takeBack(applications, folder, streams);
  }
  // The setting is written in both cases, so with `keepOff` the runtime is told false explicitly
  // and does not fall back on a default for a newly added manifest.
  if (const vr::EVRApplicationError error =
          applications.SetApplicationAutoLaunch(kAppKey, !keepOff);
      error != vr::VRApplicationError_None) {
    // The exit code is dropped on purpose; takeBack below returns the same one after undoing the
    // manifest.
    refused(applications, "SetApplicationAutoLaunch", error, streams);
    return takeBack(applications, folder, streams);
  }
  writeLine(streams.out, std::string("Registered ") + kAppKey + " with the VR runtime from " +
                             folder.manifestPath +
                             (keepOff ? "; starting gaze-overlay with the runtime stays off, as "
                                        "it was."
                                      : "; the runtime now starts gaze-overlay."));
  // With `keepOff` there is nothing to stop, so the hint would only confuse.
  if (!keepOff) {
    writeLine(streams.out,
              "To stop that, switch gaze-overlay off in the runtime's settings among the startup "
              "overlay apps, or run gaze-overlay-register --remove.");
  }
  writeLine(streams.out,
            "After moving this folder, run gaze-overlay-register again; a new registration may "
            "show only after the runtime restarts.");
  return kExitOk;
}

int removeFromRuntime(vr::IVRApplications& applications, const ProgramFolder& folder,
                      const RegisterStreams& streams) {
  // Asked before anything changes, because after the removal the runtime can no longer tell
  // "removed" from "was never there", and the last message depends on it.
  const bool wasInstalled = applications.IsApplicationInstalled(kAppKey);
  // Auto-launch is switched off while the key is still registered. For an unknown key the step is
  // skipped, since a refusal there would end the function before the manifest call.
  if (wasInstalled) {
    if (const vr::EVRApplicationError error = applications.SetApplicationAutoLaunch(kAppKey, false);
        error != vr::VRApplicationError_None) {
      return refused(applications, "SetApplicationAutoLaunch", error, streams);
    }
  }
  // Called even when the key was not installed, so a manifest of this folder that the runtime
  // knows without this key is asked to go as well.
  if (const vr::EVRApplicationError error =
          applications.RemoveApplicationManifest(folder.manifestPath.c_str());
      error != vr::VRApplicationError_None) {
    return refused(applications, "RemoveApplicationManifest", error, streams);
  }
  // A registration made from another folder is not this manifest's to remove.
  if (applications.IsApplicationInstalled(kAppKey)) {
    // Can only be reached when the key was installed from the start, so auto-launch was already
    // switched off above and the message may say so. The exit code still reports failure, as the
    // registration remains.
    writeLine(streams.err, std::string(kPrefix) + "starting with the runtime is off, but " +
                               kAppKey + " is still registered " +
                               registeredElsewhere(askLaunchPlace(applications), folder, true));
    return kExitFailed;
  }
  writeLine(streams.out, wasInstalled
                             ? std::string("Removed ") + kAppKey +
                                   " from the VR runtime; it no longer starts gaze-overlay."
                             : std::string(kAppKey) +
                                   " was not registered with the VR runtime; nothing to "
                                   "remove.");
  return kExitOk;
}

int reportRuntimeStatus(vr::IVRApplications& applications, const ProgramFolder& folder,
                        const RegisterStreams& streams) {
  // Both questions are asked and both answers written before the early return, so an unregistered
  // program still gets its two lines.
  const bool installed = applications.IsApplicationInstalled(kAppKey);
  const bool autoLaunch = applications.GetApplicationAutoLaunch(kAppKey);
  writeLine(streams.out, std::string(kAppKey) + " registered with the VR runtime: " +
                             yesNo(installed) + (installed ? "" : " (run gaze-overlay-register)"));
  writeLine(streams.out,
            std::string(kAppKey) + " starts with the VR runtime: " + yesNo(autoLaunch));
  // Without a registration there is no launch place to ask about, and the remaining checks would
  // have nothing to work on.
  if (!installed) return kExitFailed;

  const LaunchPlace place = askLaunchPlace(applications);
  if (place.binaryPath.empty()) {
    // Said, but not counted against the setup: the runtime may just not answer this.
    const char* name = applications.GetApplicationsErrorNameFromEnum(place.error);
    writeLine(streams.out,
              std::string("the VR runtime does not say where it starts gaze-overlay: ") +
                  (name != nullptr ? name : std::to_string(place.error)));
    // Registered and auto-launched counts as fine here even though the folder and the pictures
    // could not be checked.
    return autoLaunch ? kExitOk : kExitFailed;
  }
  // The binary path stands for the folder of the registration, and sameFolder compares it as a
  // place on disk, so a link to this folder still counts as here.
  const std::string registered = folderOfFile(place.binaryPath);
  const bool here = sameFolder(registered, folder.folder);
  writeCheck(
      {here, here ? "the registration points to this folder, " + folder.folder
                  : "the registration points to " + registeredElsewhere(place, folder, false)},
      streams);
  // Checked even when the registration points to another folder: the pictures that matter are
  // those found from where the runtime really starts the program.
  const StatusCheck pictures = checkPicturesFromLaunchPlace(place);
  writeCheck(pictures, streams);
  // All three must hold. For example, a registration from this folder with both pictures found
  // still gives kExitFailed while auto-launch is off.
  return autoLaunch && here && pictures.ok ? kExitOk : kExitFailed;
}

// Problems go to `out` as well, because they are what the user asked --status for; `err` is kept
// for actions that failed.
void writeCheck(const StatusCheck& check, const RegisterStreams& streams) {
  writeLine(streams.out, check.ok ? "ok: " : "problem: ", check.text);
}
