// The simulated wearer: a thread that looks where the head-locked overlay in view is and writes
// the gaze block as an eye tracker would (or sends it as OSC, as a tracker's hub does), with the
// scenario's rate, affine error, headset shift, noise, loss, saccade time, latency and freshness
// mark, and reports each sample it wrote.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/vec3.h"
#include "platform/shared_memory_producer.h"
#include "platform/udp_socket.h"
#include "sim/scenario.h"
#include "sim/sim_control.h"

namespace sim {

// The direction the wearer fixates, in the headset's axes: the position of the most recently
// shown overlay that is visible, has an alpha above 0 and a transform relative to the headset,
// normalised; straight ahead (0, 0, -1) with none.
Vec3 fixationTarget(const std::vector<OverlayState>& overlays);

// Yaw (atan2(x, -z), positive to the right) and pitch (atan2(y, sqrt(x^2 + z^2)), positive up) of
// a direction, in radians, and the unit direction they give.
double yawOf(Vec3 direction);
double pitchOf(Vec3 direction);
Vec3 directionOf(double yaw, double pitch);

class Wearer {
 public:
  using SampleSink = std::function<void(const WearerSample&)>;

  // Takes over the gaze block and starts the thread, fixating `target` to begin with. Times count
  // from `originNs` on the shared monotonic clock (platform/clock.h). Null, with the reason in
  // `error`, when the block cannot be had.
  static std::unique_ptr<Wearer> start(const WearerSettings& settings, std::int64_t originNs,
                                       Vec3 target, SampleSink sink, std::string& error);

  // Stops the thread and lets the block go: withdrawn first, unless stopAtMs ended the wearer,
  // which leaves the last sample as a producer that died would.
  ~Wearer();
  Wearer(const Wearer&) = delete;
  Wearer& operator=(const Wearer&) = delete;

  // The target from now on; the eye follows it after the saccade time.
  void fixate(Vec3 target);

 private:
  Wearer(const WearerSettings& settings, std::int64_t originNs, SampleSink sink);
  void run();
  void writeSample(std::int64_t takenNs);  // the sample of the slot due at `takenNs`
  Vec3 eyeAt(std::int64_t timeNs);

  struct TargetChange {
    std::int64_t atNs = 0;
    Vec3 direction;
  };

  const WearerSettings settings_;
  const std::int64_t originNs_;
  const SampleSink sink_;
  platform::ProducedBlock block_;  // none when the samples go out as OSC
  platform::UdpSocket osc_;
  platform::UdpAddress oscTo_;
  std::mt19937_64 random_;
  std::uint64_t counter_ = 0;
  bool died_ = false;  // stopAtMs came: the block is left as it is

  std::mutex targetMutex_;
  std::deque<TargetChange> targets_;  // in time order; the first is in force before its time

  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace sim
