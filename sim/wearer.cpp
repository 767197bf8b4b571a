// The simulated wearer's thread: one sample per period on the shared monotonic clock, written
// into the gaze block through the producers' block writer, each reported to the runtime's trace.
#include "sim/wearer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/gaze_block_layout.h"
#include "core/yaw_pitch.h"
#include "platform/clock.h"
#include "platform/units.h"
#include "producer/gaze_block_writer.h"

namespace sim {

namespace {

constexpr double kNsPerSecond = static_cast<double>(platform::kNsPerSecond);
constexpr double kRadiansPerDegree = platform::kRadPerDeg;
// The longest the thread sleeps at once, so that a stop is seen soon.
constexpr std::int64_t kLongestSleepMs = 10;
// How far behind its schedule the thread still writes the samples it missed.
constexpr std::int64_t kLongestCatchUpNs = 250'000'000;

vr::HmdVector3_t toHmd(Vec3 v) { return vr::HmdVector3_t{{v.x, v.y, v.z}}; }

bool sameDirection(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void appendBigEndian(std::vector<unsigned char>& out, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(word >> shift));
}

void appendPadded(std::vector<unsigned char>& out, const char* text) {
  const std::size_t length = std::strlen(text);
  out.insert(out.end(), text, text + length);
  out.insert(out.end(), 4 - length % 4, 0);  // at least one zero, to a multiple of four
}

// The hub's eye-look message for a direction: /tracking/eye/CenterVec with x, y, z head-local,
// +Z forward (the block's -Z forward turned round).
std::vector<unsigned char> centerVecPacket(Vec3 d) {
  std::vector<unsigned char> packet;
  appendPadded(packet, "/tracking/eye/CenterVec");
  appendPadded(packet, ",fff");
  for (const float f : {d.x, d.y, -d.z}) {
    std::uint32_t word = 0;
    std::memcpy(&word, &f, sizeof word);
    appendBigEndian(packet, word);
  }
  return packet;
}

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

double yawOf(Vec3 d) { return yawRad(d.x, d.z); }

double pitchOf(Vec3 d) { return pitchRad(d.x, d.y, d.z); }

Vec3 directionOf(double yaw, double pitch) {
  const YawPitchDirection d = directionOfYawPitch(yaw, pitch);
  return Vec3{static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
}

Wearer::Wearer(const WearerSettings& settings, std::int64_t originNs, SampleSink sink)
    : settings_(settings), originNs_(originNs), sink_(std::move(sink)), random_(settings.seed) {}

std::unique_ptr<Wearer> Wearer::start(const WearerSettings& settings, std::int64_t originNs,
                                      Vec3 target, SampleSink sink, std::string& error) {
  std::unique_ptr<Wearer> wearer(new Wearer(settings, originNs, std::move(sink)));
  if (!settings.oscHost.empty()) {
    // A tracker's hub: the samples go to the receiver, which publishes the block itself.
    std::string errorText;
    platform::UdpAddress any;
    if (!platform::resolveUdpAddress(settings.oscHost, settings.oscPort, wearer->oscTo_,
                                     errorText) ||
        !platform::resolveUdpAddress(
            platform::isLoopbackUdpAddress(wearer->oscTo_) ? "localhost" : "0.0.0.0", 0, any,
            errorText, &wearer->oscTo_) ||
        platform::openUdpReceiver(any, wearer->osc_, errorText) !=
            platform::UdpBindResult::kBound) {
      error = "wearer: cannot send OSC to " + settings.oscHost + ":" +
              std::to_string(settings.oscPort) + ": " + errorText;
      return nullptr;
    }
    wearer->targets_.push_back({platform::monotonicNowNs(), target});
    wearer->thread_ = std::thread([w = wearer.get()] { w->run(); });
    return wearer;
  }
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
  if (!settings_.oscHost.empty()) {
    platform::closeUdpSocket(osc_);
  } else if (died_) {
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
  // The tracker's error in degrees of yaw and pitch: its gain and bias, and the headset's shift
  // once it has slipped.
  const double trueYaw = yawOf(truth) / kRadiansPerDegree;
  const double truePitch = pitchOf(truth) / kRadiansPerDegree;
  const bool shifted = settings_.shiftAtNs && takenNs - originNs_ >= *settings_.shiftAtNs;
  const double yaw = settings_.gain[0][0] * trueYaw + settings_.gain[0][1] * truePitch +
                     settings_.biasHorizontalDeg + (shifted ? settings_.shiftHorizontalDeg : 0.0);
  const double pitch = settings_.gain[1][0] * trueYaw + settings_.gain[1][1] * truePitch +
                       settings_.biasVerticalDeg + (shifted ? settings_.shiftVerticalDeg : 0.0);
  const Vec3 written =
      directionOf((yaw + yawNoise) * kRadiansPerDegree, (pitch + pitchNoise) * kRadiansPerDegree);
  const std::int32_t validWord = valid ? GAZE_BLOCK_VALID : GAZE_BLOCK_WITHDRAWN;
  ++counter_;
  // Without the mark the first 24 bytes stay 0, as a producer that knows nothing of it leaves them.
  if (!settings_.oscHost.empty()) {
    // A lost sample is no message: the receiver's timeout withdraws the gaze in a longer gap.
    if (valid) {
      const std::vector<unsigned char> packet = centerVecPacket(written);
      platform::sendUdpDatagram(osc_, oscTo_, packet.data(), packet.size());
    }
  } else if (settings_.mark) {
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
