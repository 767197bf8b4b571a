// The run itself: the runtime connection and the overlay, the countdown while the block is looked
// for, then one target after another with reads of the block every pollMs, and the release of
// everything at the end, whatever ended the run.
#include "validate_session.h"

#include "output_lines.h"

#include <openvr.h>

#include <algorithm>
#include <cmath>

#include "clock.h"
#include "file_path.h"
#include "gaze_block_layout.h"
#include "gaze_reads.h"
#include "program_path.h"

namespace {

constexpr char kOverlayKey[] = "gaze-validate.target";
constexpr char kOverlayName[] = "gaze-validate target";
constexpr char kTargetPicture[] = "validate_target.png";
constexpr const char* kCountPictures[] = {"validate_count_1.png", "validate_count_2.png",
                                          "validate_count_3.png"};
// Events are taken and the head pose asked for only every so many reads (the block's identity
// only every few seconds), so that most passes make no call but the sleep.
constexpr int kEventEveryReads = 10;
constexpr std::int64_t kBlockLookNs = 100'000'000;
constexpr double kNsPerSecond = 1e9;

std::int64_t nsOf(double seconds) {
  return static_cast<std::int64_t>(std::llround(seconds * kNsPerSecond));
}

// The connection and the overlay, released in reverse order on the way out.
struct Headset {
  vr::IVRSystem* system = nullptr;
  vr::IVROverlay* overlay = nullptr;
  vr::VROverlayHandle_t handle = vr::k_ulOverlayHandleInvalid;
  bool connected = false;

  ~Headset() {
    if (overlay != nullptr && handle != vr::k_ulOverlayHandleInvalid) {
      overlay->HideOverlay(handle);
      overlay->DestroyOverlay(handle);
    }
    if (connected) {
      vr::VR_Shutdown();
    }
  }
};

std::string assetsFolder(const ValidateOptions& options) {
  if (!options.assetsDir.empty()) {
    return options.assetsDir;
  }
  std::string program;
  std::string reason;
  if (!platform::programPathUtf8(program, reason)) {
    return "assets";
  }
  const std::size_t slash = program.find_last_of("/\\");
  return slash == std::string::npos ? std::string("assets")
                                    : program.substr(0, slash + 1) + "assets";
}

// The absolute path the runtime is handed for picture `name`, or a failure text.
bool picturePath(const std::string& folder, const char* name, std::string& path,
                 std::string& failure) {
  const std::string relative = folder + "/" + name;
  std::string reason;
  if (platform::queryPathExists(relative.c_str(), reason) != platform::PathStatus::kPresent) {
    failure = "gaze-validate: picture not found: " + relative +
              (reason.empty() ? std::string() : ": " + reason) + " (--assets names its folder)";
    return false;
  }
  if (!platform::absolutePathUtf8(relative.c_str(), path, reason)) {
    failure = "gaze-validate: cannot resolve " + relative + ": " + reason;
    return false;
  }
  platform::preferRuntimeReadablePath(path);
  return true;
}

std::string overlayFailure(vr::IVROverlay* overlay, const char* what, vr::EVROverlayError error) {
  return std::string("gaze-validate: the VR runtime refused ") + what + ": " +
         overlay->GetOverlayErrorNameFromEnum(error);
}

std::string blockFailure() {
  std::string why;
  platform::BlockOwner owner;
  switch (platform::queryBlock(kGazeBlockName, kGazeBlockBytes, &owner)) {
    case platform::BlockStatus::kAbsent:
      why = "none exists";
      break;
    case platform::BlockStatus::kTooSmall:
      why = "it is smaller than 64 bytes";
      break;
    case platform::BlockStatus::kNotReadable:
      why = "this user may not read it";
      break;
    case platform::BlockStatus::kOtherOwner:
      // Any local user may create the name first; their gaze is not measured as the wearer's.
      why = std::string("it belongs to another user, ") + owner.text + ", and is not used";
      break;
    case platform::BlockStatus::kUsable:
      why = "it could not be mapped";
      break;
    case platform::BlockStatus::kError:
      why = "the system would not say why";
      break;
  }
  return std::string("gaze-validate: no gaze block \"") + kGazeBlockName + "\" (" + why +
         "): start the eye tracker's software, or gaze-publish, first";
}

// Whether the runtime tracks the head now: a head-locked target means nothing while it does not.
bool headTracked(const Headset& headset) {
  vr::TrackedDevicePose_t pose{};
  headset.system->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, &pose, 1);
  return pose.bPoseIsValid && pose.bDeviceIsConnected;
}

// Takes the overlay's events; true when the runtime asked the application to quit.
bool quitRequested(const Headset& headset) {
  vr::VREvent_t event{};
  bool quit = false;
  while (headset.overlay->PollNextOverlayEvent(headset.handle, &event, sizeof event)) {
    quit = quit || event.eventType == vr::VREvent_Quit;
  }
  return quit;
}

struct Progress {
  std::FILE* out = nullptr;
  void line(const std::string& text) const {
    if (out != nullptr) {
      writeLine(out, text);
    }
  }
};

std::string targetLine(std::size_t index, std::size_t count, const ShownTarget& shown,
                       std::size_t reads, std::size_t valid) {
  char text[200];
  std::snprintf(text, sizeof text,
                "target %zu/%zu at yaw %+.1f, pitch %+.1f: %zu reads, %.0f %% with a sample", index,
                count, shown.target.yawDeg, shown.target.pitchDeg, reads,
                reads > 0 ? 100.0 * static_cast<double>(valid) / static_cast<double>(reads) : 0.0);
  std::string line = text;
  if (shown.headLostChecks > 0) {
    line += "; head tracking lost in " + std::to_string(shown.headLostChecks) + " of " +
            std::to_string(shown.headChecks) + " checks";
  }
  return line;
}

}  // namespace

SessionOutcome runValidation(const ValidateOptions& options, std::atomic<bool>& stop,
                             std::FILE* progressStream, ValidationRecord& record) {
  SessionOutcome outcome;
  const Progress progress{options.quiet ? nullptr : progressStream};
  record.options = options;
  const auto fail = [&outcome](std::string text) {
    outcome.exitCode = kExitFailed;
    outcome.failure = std::move(text);
    return outcome;
  };

  const std::string folder = assetsFolder(options);
  std::string targetPath;
  std::string countPaths[3];
  std::string failure;
  if (!picturePath(folder, kTargetPicture, targetPath, failure)) {
    return fail(failure);
  }
  for (int i = 0; i < 3; ++i) {
    if (!picturePath(folder, kCountPictures[i], countPaths[i], failure)) {
      return fail(failure);
    }
  }

  Headset headset;
  vr::EVRInitError initError = vr::VRInitError_None;
  headset.system = vr::VR_Init(&initError, vr::VRApplication_Overlay);
  if (initError != vr::VRInitError_None || headset.system == nullptr) {
    return fail(std::string("gaze-validate: no VR runtime: ") +
                vr::VR_GetVRInitErrorAsEnglishDescription(initError));
  }
  headset.connected = true;
  headset.overlay = vr::VROverlay();
  if (headset.overlay == nullptr) {
    return fail("gaze-validate: the VR runtime has no overlay interface");
  }
  vr::IVROverlay* overlay = headset.overlay;
  vr::EVROverlayError error = overlay->CreateOverlay(kOverlayKey, kOverlayName, &headset.handle);
  if (error != vr::VROverlayError_None) {
    headset.handle = vr::k_ulOverlayHandleInvalid;
    return fail(overlayFailure(overlay, "the overlay", error));
  }
  const auto place = [&](const Dir3& direction) {
    const Transform34 t = transformFacingEyes(direction, options.distanceM);
    vr::HmdMatrix34_t m{};
    std::copy(&t.m[0][0], &t.m[0][0] + 12, &m.m[0][0]);
    return overlay->SetOverlayTransformTrackedDeviceRelative(headset.handle,
                                                             vr::k_unTrackedDeviceIndex_Hmd, &m);
  };
  const auto show = [&](const std::string& path) {
    return overlay->SetOverlayFromFile(headset.handle, path.c_str());
  };
  const float widthM =
      static_cast<float>(2.0 * options.distanceM * std::tan(kTargetWidthDeg / 2.0 / kDegPerRad));
  if ((error = show(countPaths[2])) != vr::VROverlayError_None ||
      (error = overlay->SetOverlayWidthInMeters(headset.handle, widthM * 3.0f)) !=
          vr::VROverlayError_None ||
      (error = place(Dir3{0.0, 0.0, -1.0})) != vr::VROverlayError_None ||
      (error = overlay->ShowOverlay(headset.handle)) != vr::VROverlayError_None) {
    return fail(overlayFailure(overlay, "the countdown picture", error));
  }

  // The countdown: 3, 2, 1 straight ahead, while the block is looked for.
  GazeReader reader;
  struct BlockRelease {
    GazeReader& reader;
    ~BlockRelease() { closeGazeReader(reader); }
  } release{reader};
  progress.line("gaze-validate: look at the centre dot of each target until it moves on");
  const std::int64_t countdownStart = platform::monotonicNowNs();
  const std::int64_t countdownEnd = countdownStart + nsOf(options.countdownSeconds);
  int shownDigit = 3;
  std::int64_t lastLook = countdownStart - kBlockLookNs;
  for (std::int64_t now = countdownStart;; now = platform::monotonicNowNs()) {
    if (now - lastLook >= kBlockLookNs) {
      openGazeReader(reader);
      lastLook = now;
    }
    if (now >= countdownEnd) {
      break;
    }
    const int digit = std::clamp(
        static_cast<int>(std::ceil(static_cast<double>(countdownEnd - now) / kNsPerSecond)), 1, 3);
    if (digit != shownDigit) {
      show(countPaths[digit - 1]);
      shownDigit = digit;
    }
    headTracked(headset);  // asked for as in the run, though nothing is measured yet
    if (quitRequested(headset) || stop.load()) {
      outcome.exitCode = kValidateExitStopped;
      outcome.failure = "gaze-validate: stopped during the countdown; nothing was measured";
      return outcome;
    }
    platform::sleepMs(20);
  }
  if (!openGazeReader(reader)) {
    return fail(blockFailure());
  }

  const std::vector<GridTarget> targets =
      shuffledGrid(options.gridSize, options.extentDeg, options.seed);
  if ((error = show(targetPath)) != vr::VROverlayError_None ||
      (error = overlay->SetOverlayWidthInMeters(headset.handle, widthM)) !=
          vr::VROverlayError_None) {
    return fail(overlayFailure(overlay, "the target picture", error));
  }
  // Room for every read of the run, so that the passes do not allocate.
  const double passes = static_cast<double>(targets.size()) * options.secondsPerTarget * 1000.0 /
                        static_cast<double>(options.pollMs);
  record.reads.reserve(static_cast<std::size_t>(passes * 1.1) + 64);
  record.startNs = platform::monotonicNowNs();
  reader.lastAttemptNs = record.startNs;
  outcome.measured = true;

  for (std::size_t i = 0; i < targets.size() && record.stopReason.empty(); ++i) {
    ShownTarget shown;
    shown.target = targets[i];
    if ((error = place(targets[i].direction)) != vr::VROverlayError_None) {
      return fail(overlayFailure(overlay, "the target's place", error));
    }
    shown.shownNs = platform::monotonicNowNs();
    shown.endNs = shown.shownNs + nsOf(options.secondsPerTarget);
    shown.measureFromNs = shown.shownNs + nsOf(options.settleSeconds);
    shown.measureToNs = shown.endNs;
    const std::size_t firstRead = record.reads.size();
    std::size_t validReads = 0;
    int headChecks = 0;
    for (int pass = 1;; ++pass) {
      const std::int64_t now = platform::monotonicNowNs();
      if (now >= shown.endNs) {
        break;
      }
      const GazeRead& read = record.reads.emplace_back(readGaze(reader, now));
      validReads += read.valid ? 1 : 0;
      if (pass % kEventEveryReads == 0) {
        ++headChecks;
        shown.headLostChecks += headTracked(headset) ? 0 : 1;
        if (quitRequested(headset)) {
          record.stopReason = "the VR runtime's quit event";
        }
      }
      keepGazeReaderCurrent(reader, now);
      if (stop.load()) {
        record.stopReason = "a stop request";
      }
      if (!record.stopReason.empty()) {
        shown.endNs = now;
        shown.measureToNs = now;
        shown.measureFromNs = std::min(shown.measureFromNs, now);
        break;
      }
      platform::sleepMs(options.pollMs);
    }
    shown.headChecks = headChecks;
    record.shown.push_back(shown);
    progress.line(
        targetLine(i + 1, targets.size(), shown, record.reads.size() - firstRead, validReads));
  }

  const bool anySample = std::any_of(record.reads.begin(), record.reads.end(),
                                     [](const GazeRead& r) { return r.valid; });
  const std::string unusable = unusableReadsText(reader);
  if (!anySample) {
    outcome.exitCode = kExitFailed;
    outcome.failure = std::string("gaze-validate: the gaze block \"") + kGazeBlockName +
                      "\" was there, but no valid sample came while the targets showed" +
                      (unusable.empty() ? std::string() : " (" + unusable + ")");
    return outcome;
  }
  if (!unusable.empty()) {
    progress.line("gaze-validate: reads without a usable sample: " + unusable);
  }
  outcome.exitCode = record.stopReason.empty() ? kExitOk : kValidateExitStopped;
  return outcome;
}
