// What one pass makes of numbers from outside: a producer's 64 bytes through the block reader,
// and a head pose through the placement and fade math. The input is the 64 block bytes followed
// by the pose's 12 floats (the SDK's row-major 3x4); anything shorter is skipped, anything longer
// is cut. The checks here are written apart from the product's: in double precision, from what a
// sample and a transform must be, so that a fault in the product's own checks shows.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/gaze_block_layout.h"
#include "core/gaze_overlay_app.h"
#include "gaze/gaze_link.h"
#include "vr/checked_placement.h"
#include "vr/placement.h"

namespace {

constexpr std::size_t kInputBytes = kGazeBlockBytes + sizeof(vr::HmdMatrix34_t);
constexpr double kNormaliseMinLength = 1e-6;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_gaze_pass: %s\n", what);
  std::abort();
}

bool isFinite(const vr::HmdMatrix34_t& m) {
  for (const auto& row : m.m) {
    for (const float value : row) {
      if (!std::isfinite(value)) return false;
    }
  }
  return true;
}

double columnDot(const vr::HmdMatrix34_t& m, int a, int b) {
  double sum = 0.0;
  for (int r = 0; r < 3; ++r) sum += double{m.m[r][a]} * double{m.m[r][b]};
  return sum;
}

// The rotation's columns unit and square to each other within `tolerance`.
bool isOrthonormal(const vr::HmdMatrix34_t& m, double tolerance) {
  for (int a = 0; a < 3; ++a) {
    for (int b = a; b < 3; ++b) {
      if (!(std::fabs(columnDot(m, a, b) - (a == b ? 1.0 : 0.0)) <= tolerance)) return false;
    }
  }
  return true;
}

void expectSoundTransform(const vr::HmdMatrix34_t& t) {
  if (!isFinite(t)) fail("a transform that is not finite would be sent");
  if (!isOrthonormal(t, 1e-3)) fail("a transform that is not orthonormal would be sent");
}

// Wide enough for the difference of any two 64-bit times.
__extension__ typedef __int128 WideNs;

// The pass's clock for every input, so that a marked block's time is judged the same way each run.
constexpr std::int64_t kPassNowNs = 1'000'000'000'000;

// Whether a marked block's time (with the heartbeat flag, its heartbeat) lies within `maxAgeNs` of
// the pass's clock, either side, in arithmetic wide enough for any two 64-bit times. A block
// without the mark always passes.
bool markAllowsSample(const GazeBlock& block, std::int64_t maxAgeNs) {
  std::uint32_t magic = 0;
  std::memcpy(&magic, &block.mark.magic, sizeof magic);
  if (magic != GAZE_BLOCK_MARK_MAGIC) return true;
  std::uint32_t flags = 0;
  std::memcpy(&flags, &block.mark.flags, sizeof flags);
  std::int64_t sampleTimeNs = 0;
  if ((flags & GAZE_BLOCK_MARK_HEARTBEAT) != 0) {
    std::memcpy(&sampleTimeNs, &block.heartbeatNs, sizeof sampleTimeNs);
  } else {
    std::memcpy(&sampleTimeNs, &block.mark.sampleTimeNs, sizeof sampleTimeNs);
  }
  const WideNs apart = static_cast<WideNs>(sampleTimeNs) - kPassNowNs;
  return apart <= maxAgeNs && apart >= -static_cast<WideNs>(maxAgeNs);
}

// A sample is dropped unless the valid word is 1, the direction finite and, with the freshness
// mark, its time (or heartbeat) near the pass's clock (the block is read once, so its counter
// cannot have stood still); then it is the same direction at unit length, or, at most 1e-6 long,
// the direction as read.
void checkSample(const GazeBlock& block, const std::optional<Vec3>& sample, std::int64_t maxAgeNs) {
  std::int32_t valid = 0;
  std::memcpy(&valid, &block.valid, sizeof valid);
  const double x = block.gazeDir.x;
  const double y = block.gazeDir.y;
  const double z = block.gazeDir.z;
  if (valid != 1 || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    if (sample) fail("a sample from a block that holds none");
    return;
  }
  if (!markAllowsSample(block, maxAgeNs)) {
    if (sample) fail("a sample whose mark's time is too far from the pass's clock");
    return;
  }
  if (!sample) fail("a valid, finite direction was dropped");
  const double length = std::hypot(x, y, z);
  const double outLength = std::hypot(double{sample->x}, double{sample->y}, double{sample->z});
  const bool unchanged =
      sample->x == block.gazeDir.x && sample->y == block.gazeDir.y && sample->z == block.gazeDir.z;
  const bool unit =
      std::fabs(outLength - 1.0) <= 1e-5 &&
      (double{sample->x} * x + double{sample->y} * y + double{sample->z} * z) / length >=
          1.0 - 1e-5;
  // Near the threshold single-precision rounding may fall on either side of it.
  if (length > 2.0 * kNormaliseMinLength) {
    if (!unit) fail("a sample that is not the direction at unit length");
  } else if (length <= 0.5 * kNormaliseMinLength) {
    if (!unchanged) fail("a short direction was changed");
  } else if (!unit && !unchanged) {
    fail("a direction at the threshold is neither kept nor normalised");
  }
}

// A pose the pass must use: a rotation to within rounding at a position of sane size.
bool isPlainPose(const vr::HmdMatrix34_t& pose) {
  if (!isFinite(pose) || !isOrthonormal(pose, 1e-4)) return false;
  for (int r = 0; r < 3; ++r) {
    if (!(std::fabs(pose.m[r][3]) < 1e6f)) return false;
  }
  return true;
}

// As in a pass: the pose is checked once, and only a usable one is placed from.
void checkPlacements(const vr::HmdMatrix34_t& pose, const std::optional<Vec3>& sample) {
  const bool plain = isPlainPose(pose);
  if (!isUsableHeadPose(pose)) {
    if (plain) fail("a plain pose counted as not usable");
    return;
  }
  if (!isFinite(pose)) fail("a pose that holds NaN or infinity counted as usable");
  const float alpha = pitchFadeAlpha(pose, 45.0f, 20.0f);
  if (!(alpha >= 0.0f && alpha <= 1.0f)) fail("an alpha outside [0, 1]");
  for (const float drop : {kStartupDropMeters, kPassDropMeters}) {
    const std::optional<vr::HmdMatrix34_t> target = soundTargetTransform(pose, drop);
    if (target) {
      expectSoundTransform(*target);
    } else if (plain) {
      fail("no target transform from a plain pose");
    }
  }
  if (sample) {
    const std::optional<vr::HmdMatrix34_t> cursor = soundCursorTransform(pose, *sample);
    if (cursor) {
      expectSoundTransform(*cursor);
    } else if (plain) {
      fail("no cursor transform from a plain pose and a sample");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kInputBytes) return 0;
  GazeBlock block;
  std::memcpy(&block, data, kGazeBlockBytes);
  vr::HmdMatrix34_t pose;
  std::memcpy(&pose, data + kGazeBlockBytes, sizeof pose);

  GazeOverlayApp app;
  app.gazeBlock.view = &block;  // read as the mapped view would be; never released
  const std::optional<Vec3> sample = readGazeSample(app, kPassNowNs);
  app.gazeBlock.view = nullptr;
  checkSample(block, sample, app.gazeMaxAgeNs);
  checkPlacements(pose, sample);
  return 0;
}
