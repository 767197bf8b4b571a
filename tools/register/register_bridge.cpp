// The bridge's registration, its saved options and its status.
#include "tools/register/register_bridge.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/gaze_block_layout.h"
#include "core/output_lines.h"
#include "core/utf8_path.h"
#include "platform/instance_lock.h"
#include "platform/shared_memory.h"
#include "tools/common/bridge_launch.h"
#include "tools/common/saved_options.h"
#include "tools/osc-bridge/bridge_options.h"

namespace {

// Connects the bridge's start with the VR runtime to an options file in the program folder.
// registerBridge settles the file first and sets the runtime's auto-launch flag last, so a failed
// file step leaves the flag as it was. It also takes the earlier flags from askStartBefore, which
// lets an update keep the user's choice. reportBridgeStatus reads the file and the flag back, and
// asks the instance lock and the shared block about a running bridge.
constexpr char kPrefix[] = "gaze-overlay-register: ";

int refusedAutoLaunch(vr::IVRApplications& applications, vr::EVRApplicationError error,
                      const RegisterStreams& streams) {
  // The runtime may have no name for the code; the message then shows its number.
  const char* name = applications.GetApplicationsErrorNameFromEnum(error);
  writeLine(streams.err, std::string(kPrefix) +
                             "the VR runtime refused SetApplicationAutoLaunch for " +
                             kBridgeAppKey + ": " +
                             (name != nullptr ? name : std::to_string(static_cast<int>(error))));
  return kExitFailed;
}

// The samples the running bridge has published, from the block's freshness mark; none when the
// block is not there or carries no mark.
std::optional<std::uint64_t> publishedSamples() {
  // From here on there is one way out, so a mapping that was opened is closed whether or not the
  // view or the mark was usable.
  const platform::MappingHandle mapping = platform::openMappingReadOnly(kGazeBlockName);
  if (mapping == platform::kNoMapping) return std::nullopt;
  std::optional<std::uint64_t> samples;
  if (const void* view = platform::mapViewReadOnly(mapping, kGazeBlockBytes); view != nullptr) {
    GazeBlockMark mark{};
    std::memcpy(&mark, view, sizeof mark);
    // The fault check follows the copy because it must cover that read: a mark copied from a
    // faulted view is dropped. The magic then tells a real mark from a block whose producer writes
    // none.
    if (!platform::viewFaulted(view) && mark.magic == GAZE_BLOCK_MARK_MAGIC) {
      samples = mark.sampleCounter;
    }
    platform::unmapView(view, kGazeBlockBytes);
  }
  platform::closeMapping(mapping);
  return samples;
}

}  // namespace

StartBefore askStartBefore(vr::IVRApplications& applications, const char* appKey) {
  StartBefore before;
  before.registered = applications.IsApplicationInstalled(appKey);
  // Auto-launch is asked only for an installed key, so an unregistered application reports false
  // for both flags.
  before.autoLaunch = before.registered && applications.GetApplicationAutoLaunch(appKey);
  return before;
}

std::string bridgeOptionsPath(const ProgramFolder& folder) {
  return toUtf8(fromUtf8(folder.folder) / kBridgeOptionsFileName);
}

int registerBridge(vr::IVRApplications& applications, const ProgramFolder& folder,
                   const RegisterOptions& args, const StartBefore& before,
                   const RegisterStreams& streams) {
  // Only an explicit wish to start the bridge makes an undeclared key an error. The other choices
  // succeed here, before the options file is touched.
  if (!applications.IsApplicationInstalled(kBridgeAppKey)) {
    if (args.bridge != BridgeChoice::kStart) return kExitOk;  // an older manifest
    writeLine(streams.err, std::string(kPrefix) + "the manifest " + folder.manifestPath +
                               " does not declare gaze-osc-bridge (" + kBridgeAppKey +
                               "): use the manifest the package has");
    return kExitFailed;
  }
  const std::string path = bridgeOptionsPath(folder);
  std::string errorText;
  bool start = false;
  std::vector<std::string> saved;
  switch (args.bridge) {
    case BridgeChoice::kStart:
      // The options are saved before the flag is set, so the runtime is never told to start the
      // bridge when they could not be written.
      if (!writeSavedOptions(path, args.bridgeOptions, errorText)) {
        writeLine(streams.err, std::string(kPrefix) + errorText);
        return kExitFailed;
      }
      saved = args.bridgeOptions;
      start = true;
      break;
    case BridgeChoice::kStop: {
      std::error_code error;
      // Removing a file that is not there sets no error, so stopping twice succeeds.
      std::filesystem::remove(fromUtf8(path), error);
      if (error) {
        writeLine(streams.err,
                  std::string(kPrefix) + "cannot remove " + path + ": " + error.message());
        return kExitFailed;
      }
      break;
    }
    case BridgeChoice::kAsSaved:
      // Without an explicit choice, a readable options file stands for the wish to start the
      // bridge; an absent or unreadable one gives false.
      start = readSavedOptions(path, saved, errorText) == SavedOptionsStatus::kRead;
      // On an update of a registered application the earlier flag wins over the file. If the user
      // had switched auto-launch off in the runtime, it stays off although the options file is
      // still there.
      if (args.update && before.registered) start = before.autoLaunch;
      break;
  }
  if (const vr::EVRApplicationError error =
          applications.SetApplicationAutoLaunch(kBridgeAppKey, start);
      error != vr::VRApplicationError_None) {
    return refusedAutoLaunch(applications, error, streams);
  }
  // With kAsSaved and no start, neither branch applies and nothing is printed, since the user
  // asked for no change.
  if (start) {
    writeLine(streams.out, "The runtime also starts gaze-osc-bridge, with the options saved in " +
                               path + (saved.empty() ? " (none)" : ": " + savedOptionsText(saved)) +
                               ".");
  } else if (args.bridge == BridgeChoice::kStop) {
    writeLine(streams.out,
              "The runtime no longer starts gaze-osc-bridge; its saved options are "
              "forgotten.");
  }
  return kExitOk;
}

// Clears only the runtime's flag and leaves the options file alone, unlike kStop in
// registerBridge. An undeclared key counts as success, as there is nothing to switch off.
int stopStartingBridge(vr::IVRApplications& applications, const RegisterStreams& streams) {
  if (!applications.IsApplicationInstalled(kBridgeAppKey)) return kExitOk;
  if (const vr::EVRApplicationError error =
          applications.SetApplicationAutoLaunch(kBridgeAppKey, false);
      error != vr::VRApplicationError_None) {
    return refusedAutoLaunch(applications, error, streams);
  }
  return kExitOk;
}

bool reportBridgeStatus(vr::IVRApplications& applications, const ProgramFolder& folder,
                        const RegisterStreams& streams) {
  const bool installed = applications.IsApplicationInstalled(kBridgeAppKey);
  const bool autoLaunch = installed && applications.GetApplicationAutoLaunch(kBridgeAppKey);
  writeLine(
      streams.out,
      std::string("gaze-osc-bridge starts with the VR runtime: ") +
          (autoLaunch ? "yes" : "no (gaze-overlay-register --with-bridge [OPTIONS] starts it)"));
  // Only the saved options can turn this false, by being refused or unreadable. A bridge that is
  // not running, not auto-launched or without a gaze is reported but is no failure.
  bool ok = true;
  const std::string path = bridgeOptionsPath(folder);
  std::vector<std::string> saved;
  std::string errorText;
  switch (readSavedOptions(path, saved, errorText)) {
    case SavedOptionsStatus::kRead: {
      // The saved words go through the bridge's own parser, so options it would refuse at start
      // show up here. Words that parse but ask for something other than a run, such as help, count
      // as refused too.
      const ParsedCommandLine<BridgeOptions> parsed = parseBridgeArgs(saved);
      const bool fine = parsed.status == CommandLineStatus::kRun;
      ok = fine;
      writeCheck(
          {fine, fine ? "gaze-osc-bridge's saved options " + path + ": " +
                            (saved.empty() ? "(none)" : savedOptionsText(saved))
                      : "gaze-osc-bridge refuses its saved options " + path + ": " + parsed.text +
                            " (run gaze-overlay-register --with-bridge "
                            "[OPTIONS] again)"},
          streams);
      break;
    }
    case SavedOptionsStatus::kAbsent:
      // A missing file is worth a line only when the runtime starts the bridge; otherwise there is
      // nothing for the defaults to apply to.
      if (autoLaunch) {
        writeLine(streams.out, "gaze-osc-bridge has no saved options at " + path +
                                   ": it runs with its defaults");
      }
      break;
    case SavedOptionsStatus::kError:
      ok = false;
      writeCheck({false, "gaze-osc-bridge's saved options " + path + " " + errorText}, streams);
      break;
  }
  const bool runs = platform::instanceLockTaken(kBridgeInstanceLockName);
  writeLine(streams.out, std::string("gaze-osc-bridge runs: ") + (runs ? "yes" : "no"));
  if (runs) {
    // No block, no mark and a count of zero all lead to the same hint below. The block is read
    // only when the lock shows a running bridge, so that another producer's count is not reported
    // while the bridge is off.
    const std::optional<std::uint64_t> samples = publishedSamples();
    writeLine(streams.out,
              samples && *samples > 0
                  ? "gaze-osc-bridge has received a gaze: " + std::to_string(*samples) +
                        (*samples == 1 ? " sample" : " samples") + " published"
                  : std::string("gaze-osc-bridge has received no gaze yet: is the hub sending "
                                "to the port it listens on?"));
  }
  return ok;
}
