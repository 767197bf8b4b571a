// The eye-look addresses and the arithmetic from their arguments to a block direction.
#include "osc_gaze.h"

#include <cmath>
#include <numbers>

namespace {

struct DVec3 {
  double x, y, z;
};

constexpr double kDegreesToRadians = std::numbers::pi / 180.0;
// Below this length a direction (or the mean of two opposite ones) says nowhere to look.
constexpr double kMinLength = 1e-9;
// Above this the arguments are not a direction or a distance anyone sends.
constexpr double kMaxMagnitude = 1e30;

DVec3 fromPitchYaw(double pitchDegrees, double yawDegrees) {
  const double p = pitchDegrees * kDegreesToRadians;
  const double y = yawDegrees * kDegreesToRadians;
  return {std::cos(p) * std::sin(y), -std::sin(p), std::cos(p) * std::cos(y)};
}

DVec3 mean(DVec3 a, DVec3 b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0}; }

// The sender's +Z-forward vector as a unit block direction, or nothing when it has no length.
std::optional<OscGazeInput> blockDirection(DVec3 v) {
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!std::isfinite(length) || length < kMinLength) {
    return std::nullopt;
  }
  OscGazeInput input;
  input.direction = {static_cast<float>(v.x / length), static_cast<float>(v.y / length),
                     static_cast<float>(-v.z / length)};
  return input;
}

bool allSane(std::span<const double> args) {
  for (const double a : args) {
    if (!std::isfinite(a) || std::fabs(a) > kMaxMagnitude) {
      return false;
    }
  }
  return true;
}

struct AddressRule {
  std::string_view address;
  std::size_t argumentCount;
  std::optional<OscGazeInput> (*decode)(std::span<const double> a);
};

const AddressRule kRules[] = {
    {"/tracking/eye/CenterVec", 3,
     [](auto a) {
       return blockDirection({a[0], a[1], a[2]});
     }},
    {"/tracking/eye/CenterVecFull", 3,
     [](auto a) {
       return blockDirection({a[0], a[1], a[2]});
     }},
    {"/tracking/eye/LeftRightVec", 6,
     [](auto a) {
       return blockDirection(mean({a[0], a[1], a[2]}, {a[3], a[4], a[5]}));
     }},
    {"/tracking/eye/CenterPitchYaw", 2,
     [](auto a) { return blockDirection(fromPitchYaw(a[0], a[1])); }},
    {"/tracking/eye/CenterPitchYawDist", 3,
     [](auto a) { return blockDirection(fromPitchYaw(a[0], a[1])); }},
    {"/tracking/eye/LeftRightPitchYaw", 4,
     [](auto a) {
       return blockDirection(mean(fromPitchYaw(a[0], a[1]), fromPitchYaw(a[2], a[3])));
     }},
    {"/tracking/eye/EyesClosedAmount", 1,
     [](auto a) {
       OscGazeInput input;
       input.kind = OscGazeInput::Kind::kEyesClosed;
       input.eyesClosed = static_cast<float>(a[0]);
       return std::optional<OscGazeInput>(input);
     }},
};

}  // namespace

bool isGazeAddress(std::string_view address) {
  for (const AddressRule& rule : kRules) {
    if (rule.address == address) {
      return true;
    }
  }
  return false;
}

std::optional<OscGazeInput> decodeGazeMessage(std::string_view address,
                                              std::span<const double> args) {
  for (const AddressRule& rule : kRules) {
    if (rule.address == address) {
      if (args.size() != rule.argumentCount || !allSane(args)) {
        return std::nullopt;
      }
      return rule.decode(args);
    }
  }
  return std::nullopt;
}
