// The run itself, in its phases: the runtime connection and the overlay, the countdown while the
// block is looked for, then one target after another with reads of the block between, and the
// ending that judges what was read; everything is released at the end, whatever ended the run.
#include "tools/validate/validate_session.h"

#include <openvr.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/gaze_block_layout.h"
#include "core/output_lines.h"
#include "core/runtime_advice.h"
#include "platform/clock.h"
#include "platform/file_path.h"
#include "platform/program_path.h"
#include "platform/units.h"
#include "tools/validate/gaze_reads.h"
#include "tools/validate/read_pacing.h"

namespace {

constexpr char kOverlayKey[] = "gaze-validate.target";
constexpr char kOverlayName[] = "gaze-validate target";
constexpr char kTargetPicture[] = "validate_target.png";
constexpr const char* kCountPictures[] = {"validate_count_1.png", "validate_count_2.png",
                                          "validate_count_3.png"};
// Events are taken and the head pose asked for only this often (the block's identity only every
// few seconds), so that most passes make no call but the sleep, however fast the reads come.
constexpr std::int64_t kEventEveryNs = 20'000'000;
// The reads a second the room for the run's reads is made for: a 1 kHz tracker followed at its
// rate, with the reads that come early, well within it.
constexpr double kMostReadsPerSecond = 2000.0;
constexpr std::int64_t kBlockLookNs = 100'000'000;
constexpr double kNsPerSecond = static_cast<double>(platform::kNsPerSecond);

// Rounds to the nearest nanosecond, because a decimal such as 0.8 has no exact double and
// truncating could lose one.
std::int64_t nsOf(double seconds) {
  return static_cast<std::int64_t>(std::llround(seconds * kNsPerSecond));
}

// The connection and the overlay, released in reverse order on the way out.
struct Headset {
  vr::IVRSystem* system = nullptr;
  vr::IVROverlay* overlay = nullptr;
  // Stays invalid until an overlay exists, which tells the destructor whether there is one to
  // remove.
  vr::VROverlayHandle_t handle = vr::k_ulOverlayHandleInvalid;
  // Set only after a successful start, so that a failed one is not followed by a shutdown.
  bool connected = false;

  // The overlay has to go first: the interface pointer may not be used after VR_Shutdown.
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

// The option wins; otherwise the folder of the program is used, so that /opt/gaze/gaze-validate
// leads to /opt/gaze/assets. If the program's path is not known, "assets" is relative to the
// current directory.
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
  // Checked here so that the message can name the file and the option that changes its folder,
  // before the runtime is given the path.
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
  platform::BlockOwner owner;
  const platform::BlockStatus status =
      platform::queryBlock(kGazeBlockName, kGazeBlockBytes, &owner);
  // Usable to the query but not taken: the mapping itself failed.
  const std::string words = status == platform::BlockStatus::kUsable
                                ? std::string("is there but could not be mapped")
                                : gazeBlockStatusWords(status, owner);
  return std::string("gaze-validate: no gaze block to read: \"") + kGazeBlockName + "\" " + words +
         "; start the eye tracker's software, or gaze-publish, first";
}

// Whether the runtime tracks the head now: a head-locked target means nothing while it does not.
bool headTracked(const Headset& headset) {
  vr::TrackedDevicePose_t pose{};
  // Room for one pose is enough: the headset is device 0, so its pose is the first one filled in.
  headset.system->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, &pose, 1);
  return pose.bPoseIsValid && pose.bDeviceIsConnected;
}

// Takes the overlay's events; true when the runtime asked the application to quit.
bool quitRequested(const Headset& headset) {
  vr::VREvent_t event{};
  bool quit = false;
  // Takes the queue down to empty even after a quit event, so that events do not pile up between
  // calls.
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

// The pictures the run shows, by the absolute paths the runtime is handed.
struct Pictures {
  std::string target;
  std::string count[3];  // "1", "2", "3"
};

bool findPictures(const ValidateOptions& options, Pictures& pictures, std::string& failure) {
  const std::string folder = assetsFolder(options);
  if (!picturePath(folder, kTargetPicture, pictures.target, failure)) {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (!picturePath(folder, kCountPictures[i], pictures.count[i], failure)) {
      return false;
    }
  }
  return true;
}

// What every phase works on.
struct Session {
  const ValidateOptions& options;
  std::atomic<bool>& stop;
  Progress progress;
  ValidationRecord& record;
  Pictures pictures;
  Headset headset;
  GazeReader reader;
  ReadPacer pacer;
  float widthM = 0.0f;  // the target's width at its distance

  ~Session() { closeGazeReader(reader); }

  vr::EVROverlayError place(const Dir3& direction) const {
    const Transform34 t = transformFacingEyes(direction, options.distanceM);
    vr::HmdMatrix34_t m{};
    std::copy(&t.m[0][0], &t.m[0][0] + 12, &m.m[0][0]);
    return headset.overlay->SetOverlayTransformTrackedDeviceRelative(
        headset.handle, vr::k_unTrackedDeviceIndex_Hmd, &m);
  }
  vr::EVROverlayError show(const std::string& path) const {
    return headset.overlay->SetOverlayFromFile(headset.handle, path.c_str());
  }
};

SessionOutcome failed(std::string text) {
  SessionOutcome outcome;
  outcome.exitCode = kExitFailed;
  outcome.failure = std::move(text);
  return outcome;
}

// Connects to the runtime and shows the countdown's first picture straight ahead. Empty on
// success, else the failure's line.
std::string connect(Session& session) {
  Headset& headset = session.headset;
  vr::EVRInitError initError = vr::VRInitError_None;
  headset.system = vr::VR_Init(&initError, vr::VRApplication_Overlay);
  if (initError != vr::VRInitError_None || headset.system == nullptr) {
    return std::string("gaze-validate: cannot reach the VR runtime: ") +
           vr::VR_GetVRInitErrorAsEnglishDescription(initError) + runtimeInitAdvice(initError);
  }
  headset.connected = true;
  headset.overlay = vr::VROverlay();
  if (headset.overlay == nullptr) {
    return "gaze-validate: the VR runtime has no overlay interface";
  }
  vr::IVROverlay* overlay = headset.overlay;
  vr::EVROverlayError error = overlay->CreateOverlay(kOverlayKey, kOverlayName, &headset.handle);
  if (error != vr::VROverlayError_None) {
    headset.handle = vr::k_ulOverlayHandleInvalid;
    return overlayFailure(overlay, "the overlay", error);
  }
  session.widthM = static_cast<float>(2.0 * session.options.distanceM *
                                      std::tan(kTargetWidthDeg / 2.0 / kDegPerRad));
  if ((error = session.show(session.pictures.count[2])) != vr::VROverlayError_None ||
      (error = overlay->SetOverlayWidthInMeters(headset.handle, session.widthM * 3.0f)) !=
          vr::VROverlayError_None ||
      (error = session.place(Dir3{0.0, 0.0, -1.0})) != vr::VROverlayError_None ||
      (error = overlay->ShowOverlay(headset.handle)) != vr::VROverlayError_None) {
    return overlayFailure(overlay, "the countdown picture", error);
  }
  return {};
}

// The countdown: 3, 2, 1 straight ahead, while the block is looked for. Empty when the targets
// may follow, else how the run ended.
std::optional<SessionOutcome> countDown(Session& session) {
  session.progress.line("gaze-validate: look at the centre dot of each target until it moves on");
  const std::int64_t countdownStart = platform::monotonicNowNs();
  const std::int64_t countdownEnd = countdownStart + nsOf(session.options.countdownSeconds);
  int shownDigit = 3;
  std::int64_t lastLook = countdownStart - kBlockLookNs;
  for (std::int64_t now = countdownStart;; now = platform::monotonicNowNs()) {
    if (now - lastLook >= kBlockLookNs) {
      openGazeReader(session.reader);
      lastLook = now;
    }
    if (now >= countdownEnd) {
      break;
    }
    const int digit = std::clamp(
        static_cast<int>(std::ceil(static_cast<double>(countdownEnd - now) / kNsPerSecond)), 1, 3);
    if (digit != shownDigit) {
      session.show(session.pictures.count[digit - 1]);
      shownDigit = digit;
    }
    headTracked(session.headset);  // asked for as in the run, though nothing is measured yet
    if (quitRequested(session.headset) || session.stop.load()) {
      SessionOutcome outcome;
      outcome.exitCode = kValidateExitStopped;
      outcome.failure = "gaze-validate: stopped during the countdown; nothing was measured";
      return outcome;
    }
    platform::sleepMs(20);
  }
  if (!openGazeReader(session.reader)) {
    return failed(blockFailure());
  }
  return std::nullopt;
}

// The line after each target, from the figures of the run so far: it counts what the report
// counts.
std::string targetLine(std::size_t count, const ShownTarget& shown, const RunFigures& figures) {
  const std::size_t index = figures.targets.size();
  const Figures& f = figures.targets.back();
  char text[240];
  std::snprintf(text, sizeof text,
                "target %zu/%zu at yaw %+.1f, pitch %+.1f: %zu reads, used %zu of %zu samples, "
                "loss %.0f %%",
                index, count, shown.target.yawDeg, shown.target.pitchDeg, f.reads, f.usedSamples,
                f.samples, 100.0 * f.lossShare.value_or(1.0));
  std::string line = text;
  if (f.state != TargetState::kMeasured) {
    line += std::string(": ") + targetStateName(f.state);
  }
  if (shown.headLostChecks > 0) {
    line += "; head tracking lost in " + std::to_string(shown.headLostChecks) + " of " +
            std::to_string(shown.headChecks) + " checks";
  }
  return line;
}

// One target: placed, then read until its time is up or the run is stopped. Empty on success,
// else the failure's line.
std::string measureTarget(Session& session, const GridTarget& target) {
  ValidationRecord& record = session.record;
  ShownTarget shown;
  shown.target = target;
  if (const vr::EVROverlayError error = session.place(target.direction);
      error != vr::VROverlayError_None) {
    return overlayFailure(session.headset.overlay, "the target's place", error);
  }
  shown.shownNs = platform::monotonicNowNs();
  shown.endNs = shown.shownNs + nsOf(session.options.secondsPerTarget);
  shown.measureFromNs = shown.shownNs + nsOf(session.options.settleSeconds);
  shown.measureToNs = shown.endNs;
  const std::int64_t pollNs =
      static_cast<std::int64_t>(session.options.pollMs) * platform::kNsPerMs;
  for (std::int64_t lastEvents = shown.shownNs;;) {
    const std::int64_t now = platform::monotonicNowNs();
    if (now >= shown.endNs) {
      break;
    }
    const GazeRead& read = record.reads.emplace_back(readGaze(session.reader, now));
    if (now - lastEvents >= kEventEveryNs) {
      lastEvents = now;
      ++shown.headChecks;
      shown.headLostChecks += headTracked(session.headset) ? 0 : 1;
      if (quitRequested(session.headset)) {
        record.stopReason = "the VR runtime's quit event";
      }
    }
    keepGazeReaderCurrent(session.reader, now);
    if (session.stop.load()) {
      record.stopReason = "a stop request";
    }
    if (!record.stopReason.empty()) {
      shown.endNs = now;
      shown.measureToNs = now;
      shown.measureFromNs = std::min(shown.measureFromNs, now);
      break;
    }
    platform::sleepNs(nextReadWaitNs(session.pacer, read, pollNs));
  }
  record.shown.push_back(shown);
  return {};
}

// The targets one after another, each followed by its line. Empty on success, else the
// failure's line; `figures` are those of the run so far.
std::string showTargets(Session& session, RunFigures& figures) {
  const ValidateOptions& options = session.options;
  const std::vector<GridTarget> targets =
      shuffledGrid(options.gridSize, options.extentDeg, options.seed);
  vr::EVROverlayError error = vr::VROverlayError_None;
  if ((error = session.show(session.pictures.target)) != vr::VROverlayError_None ||
      (error = session.headset.overlay->SetOverlayWidthInMeters(
           session.headset.handle, session.widthM)) != vr::VROverlayError_None) {
    return overlayFailure(session.headset.overlay, "the target picture", error);
  }
  ValidationRecord& record = session.record;
  // Room for every read of the run, so that the passes do not allocate. Only what is used of it
  // takes memory.
  const double passes = static_cast<double>(targets.size()) * options.secondsPerTarget *
                        std::max(1000.0 / static_cast<double>(options.pollMs), kMostReadsPerSecond);
  record.reads.reserve(static_cast<std::size_t>(passes * 1.1) + 64);
  record.startNs = platform::monotonicNowNs();
  session.reader.lastAttemptNs = record.startNs;
  for (std::size_t i = 0; i < targets.size() && record.stopReason.empty(); ++i) {
    if (std::string failure = measureTarget(session, targets[i]); !failure.empty()) {
      return failure;
    }
    figures = recordFigures(record);
    session.progress.line(targetLine(targets.size(), record.shown.back(), figures));
  }
  return {};
}

// The ending: how the run's reads bear on its exit code.
SessionOutcome finish(const Session& session, RunFigures figures) {
  SessionOutcome outcome;
  outcome.measured = true;
  const ValidationRecord& record = session.record;
  const bool anySample = std::any_of(record.reads.begin(), record.reads.end(),
                                     [](const GazeRead& r) { return r.valid; });
  const std::string unusable = unusableReadsText(session.reader);
  if (!anySample) {
    outcome.exitCode = kExitFailed;
    outcome.failure = std::string("gaze-validate: the gaze block \"") + kGazeBlockName +
                      "\" was there, but no valid sample came while the targets showed" +
                      (unusable.empty() ? std::string() : " (" + unusable + ")");
  } else {
    if (!unusable.empty()) {
      session.progress.line("gaze-validate: reads without a usable sample: " + unusable);
    }
    if (!record.stopReason.empty()) {
      outcome.exitCode = kValidateExitStopped;
    } else if (!enoughTargetsMeasured(figures)) {
      outcome.exitCode = kValidateExitTooFewMeasured;
      outcome.failure =
          "gaze-validate: fewer than half the targets were measured: " + notMeasuredText(figures);
    }
  }
  outcome.figures = std::move(figures);
  return outcome;
}

}  // namespace

SessionOutcome runValidation(const ValidateOptions& options, std::atomic<bool>& stop,
                             std::FILE* progressStream, ValidationRecord& record) {
  record.options = options;
  Session session{options, stop, Progress{options.quiet ? nullptr : progressStream}, record, {}, {},
                  {},      {}};
  std::string failure;
  if (!findPictures(options, session.pictures, failure)) {
    return failed(failure);
  }
  if (failure = connect(session); !failure.empty()) {
    return failed(failure);
  }
  if (std::optional<SessionOutcome> ended = countDown(session)) {
    return *ended;
  }
  RunFigures figures;
  if (failure = showTargets(session, figures); !failure.empty()) {
    SessionOutcome outcome = failed(failure);
    outcome.measured = record.startNs != 0;  // the targets had begun: what was read is written
    outcome.figures = recordFigures(record);
    return outcome;
  }
  return finish(session, std::move(figures));
}
