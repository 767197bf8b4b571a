// The simulated wearer's thread: one sample per period on the shared monotonic clock, written
// into the gaze block through the producers' block writer, each reported to the runtime's trace.
#include "wearer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "gaze_block_layout.h"
#include "gaze_block_writer.h"

namespace sim {

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
// The longest the thread sleeps at once, so that a stop is seen soon.
constexpr std::int64_t kLongestSleepMs = 10;
// How far behind its schedule the thread still writes the samples it missed.
constexpr std::int64_t kLongestCatchUpNs = 250'000'000;

vr::HmdVector3_t toHmd(Vec3 v) { return vr::HmdVector3_t{{v.x, v.y, v.z}}; }

bool sameDirection(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

Vec3 fixationTarget(const std::vector<OverlayState>& overlays) {
  const OverlayState* fixated = nullptr;
  for (const OverlayState& overlay : overlays) {
    if (!overlay.visible || !(overlay.alpha > 0.0f) || !overlay.hasRelativeTransform ||
        overlay.relativeDevice != vr::k_unTrackedDeviceIndex_Hmd) {
      continue;
    }
    if (fixated == nullptr || overlay.shownOrder > fixated->shownOrder) fixated = &overlay;
  }
  if (fixated != nullptr) {
    const double x = fixated->relativeTransform.m[0][3];
    const double y = fixated->relativeTransform.m[1][3];
    const double z = fixated->relativeTransform.m[2][3];
    const double length = std::sqrt(x * x + y * y + z * z);
    // An overlay at the eye itself, or at a broken position, gives no direction to look in.
    if (length > 0.0 && std::isfinite(length)) {
      return Vec3{static_cast<float>(x / length), static_cast<float>(y / length),
                  static_cast<float>(z / length)};
    }
  }
  return Vec3{0.0f, 0.0f, -1.0f};
}

double yawOf(Vec3 d) { return std::atan2(static_cast<double>(d.x), -static_cast<double>(d.z)); }

double pitchOf(Vec3 d) {
  const double x = d.x, z = d.z;
  return std::atan2(static_cast<double>(d.y), std::sqrt(x * x + z * z));
}

Vec3 directionOf(double yaw, double pitch) {
  return Vec3{static_cast<float>(std::cos(pitch) * std::sin(yaw)),
              static_cast<float>(std::sin(pitch)),
              static_cast<float>(-std::cos(pitch) * std::cos(yaw))};
}

Wearer::Wearer(const WearerSettings& settings, std::int64_t originNs, SampleSink sink)
    : settings_(settings), originNs_(originNs), sink_(std::move(sink)), random_(settings.seed) {}

std::unique_ptr<Wearer> Wearer::start(const WearerSettings& settings, std::int64_t originNs,
                                      Vec3 target, SampleSink sink, std::string& error) {
  std::unique_ptr<Wearer> wearer(new Wearer(settings, originNs, std::move(sink)));
  // A block left behind by a producer that died is taken over, as a restarted tracker would.
  std::string errorText;
  if (!platform::replaceSharedBlock(kGazeBlockName, kGazeBlockBytes, wearer->block_, errorText)) {
    error = "wearer: cannot take over the shared block: " + errorText;
    return nullptr;
  }
  // Where the system hands over a block a reader still holds (Windows), it keeps the last
  // producer's bytes, a mark among them: the wearer starts from a zeroed block everywhere, its
  // sample withdrawn first so that no reader takes the half-cleared one.
  withdrawGazeSample(wearer->block_.view);
  std::memset(wearer->block_.view, 0, kGazeBlockBytes);
  if (settings.mark) startGazeMark(wearer->block_.view);
  wearer->targets_.push_back({platform::monotonicNowNs(), target});
  wearer->thread_ = std::thread([w = wearer.get()] { w->run(); });
  return wearer;
}

Wearer::~Wearer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (died_) {
    platform::releaseSharedBlock(block_);
    std::string errorText;
    platform::removeSharedBlockName(kGazeBlockName, errorText);
  } else {
    closeGazeBlock(block_, stderr, "vrsim: wearer");
  }
}

void Wearer::fixate(Vec3 target) {
  const std::int64_t now = platform::monotonicNowNs();
  std::lock_guard lock(targetMutex_);
  if (!targets_.empty() && sameDirection(targets_.back().direction, target)) return;
  targets_.push_back({now, target});
}

Vec3 Wearer::eyeAt(std::int64_t timeNs) {
  std::lock_guard lock(targetMutex_);
  // Samples ask for ever later times, so a change followed by one already in force is done with.
  while (targets_.size() > 1 && targets_[1].atNs <= timeNs) targets_.pop_front();
  return targets_.front().direction;
}

void Wearer::run() {
  // Samples are taken on a fixed schedule, as a tracker's camera takes them. One whose time the
  // thread let pass (a busy machine) is written as soon as it can, with its own time, so that the
  // counter keeps the rate; one that is older than kLongestCatchUpNs is dropped instead.
  const double periodNs = kNsPerSecond / settings_.rateHz;
  const std::int64_t firstNs = platform::monotonicNowNs();
  std::uint64_t slot = 0;
  while (!stopping_) {
    const std::int64_t now = platform::monotonicNowNs();
    const std::int64_t dueNs = firstNs + std::llround(static_cast<double>(slot) * periodNs);
    if (now < dueNs) {
      const std::int64_t waitMs = (dueNs - now + platform::kNsPerMs - 1) / platform::kNsPerMs;
      platform::sleepMs(static_cast<std::uint32_t>(std::min(waitMs, kLongestSleepMs)));
      continue;
    }
    if (settings_.stopAtNs && now - originNs_ >= *settings_.stopAtNs) {
      died_ = true;
      return;
    }
    if (now - dueNs > kLongestCatchUpNs) {
      slot = static_cast<std::uint64_t>(static_cast<double>(now - firstNs) / periodNs);
      continue;
    }
    writeSample(dueNs);
    ++slot;
  }
}

void Wearer::writeSample(std::int64_t takenNs) {
  const std::int64_t sampleTimeNs = takenNs - settings_.latencyNs;
  const Vec3 truth = eyeAt(sampleTimeNs - settings_.saccadeNs);
  // The same draws for every sample, whatever is configured, so that a seed gives one sequence.
  std::bernoulli_distribution lost(settings_.lossShare);
  std::normal_distribution<double> noise(0.0, 1.0);
  const bool valid = !lost(random_);
  const double yawNoise = noise(random_) * settings_.noiseDeg;
  const double pitchNoise = noise(random_) * settings_.noiseDeg;
  const Vec3 written =
      directionOf(yawOf(truth) + (settings_.biasHorizontalDeg + yawNoise) * kRadiansPerDegree,
                  pitchOf(truth) + (settings_.biasVerticalDeg + pitchNoise) * kRadiansPerDegree);
  const std::int32_t validWord = valid ? GAZE_BLOCK_VALID : GAZE_BLOCK_WITHDRAWN;
  ++counter_;
  // Without the mark the first 24 bytes stay 0, as a producer that knows nothing of it leaves them.
  if (settings_.mark) {
    writeMarkedGazeSample(block_.view, written, validWord, counter_, sampleTimeNs);
  } else {
    writeMarkedGazeSample(block_.view, written, validWord, 0, 0);
  }
  WearerSample sample;
  sample.timeNs = takenNs - originNs_;
  sample.sampleTimeNs = sampleTimeNs;
  sample.counter = counter_;
  sample.trueDirection = toHmd(truth);
  sample.writtenDirection = toHmd(written);
  sample.valid = valid;
  sink_(sample);
}

}  // namespace sim
