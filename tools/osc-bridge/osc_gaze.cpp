// The eye-look addresses and the arithmetic from their arguments to a block direction.
#include "tools/osc-bridge/osc_gaze.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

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

// A unit block direction from `v` in block axes, or nothing when it has no length.
std::optional<Vec3> unitDirection(DVec3 v) {
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!std::isfinite(length) || length < kMinLength) {
    return std::nullopt;
  }
  return Vec3{static_cast<float>(v.x / length), static_cast<float>(v.y / length),
              static_cast<float>(v.z / length)};
}

std::optional<OscGazeInput> directionInput(std::optional<Vec3> direction) {
  if (!direction) {
    return std::nullopt;
  }
  OscGazeInput input;
  input.direction = *direction;
  return input;
}

// The sender's +Z-forward vector as a unit block direction, or nothing when it has no length.
std::optional<OscGazeInput> blockDirection(DVec3 v) {
  return directionInput(unitDirection({v.x, v.y, -v.z}));
}

bool allSane(std::span<const double> args) {
  for (const double a : args) {
    if (!std::isfinite(a) || std::fabs(a) > kMaxMagnitude) {
      return false;
    }
  }
  return true;
}

}  // namespace

struct GazeAddressRule {
  std::string_view address;
  std::size_t argumentCount;
  std::optional<OscGazeInput> (*decode)(std::span<const double> a);
  unsigned eyeValues = 0;  // for a per-eye value: the values it sets, and `decode` is null
};

namespace {

constexpr unsigned kEyeLids = kLeftEyeLid | kRightEyeLid;

const GazeAddressRule kRules[] = {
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
    // The streaming driver's point ahead of the head, already -Z forward.
    {"/sl/eyeTrackedGazePoint", 3,
     [](auto a) {
       return directionInput(unitDirection({a[0], a[1], a[2]}));
     }},
    // The hub's avatar parameters, current and legacy: one value each, sent when it changed.
    {"/avatar/parameters/v2/EyeLeftX", 1, nullptr, kLeftEyeX},
    {"/avatar/parameters/v2/EyeLeftY", 1, nullptr, kLeftEyeY},
    {"/avatar/parameters/v2/EyeRightX", 1, nullptr, kRightEyeX},
    {"/avatar/parameters/v2/EyeRightY", 1, nullptr, kRightEyeY},
    {"/avatar/parameters/v2/EyeLidLeft", 1, nullptr, kLeftEyeLid},
    {"/avatar/parameters/v2/EyeLidRight", 1, nullptr, kRightEyeLid},
    {"/avatar/parameters/FT/v2/EyeLeftX", 1, nullptr, kLeftEyeX},
    {"/avatar/parameters/FT/v2/EyeLeftY", 1, nullptr, kLeftEyeY},
    {"/avatar/parameters/FT/v2/EyeRightX", 1, nullptr, kRightEyeX},
    {"/avatar/parameters/FT/v2/EyeRightY", 1, nullptr, kRightEyeY},
    {"/avatar/parameters/FT/v2/EyeLidLeft", 1, nullptr, kLeftEyeLid},
    {"/avatar/parameters/FT/v2/EyeLidRight", 1, nullptr, kRightEyeLid},
    {"/avatar/parameters/LeftEyeX", 1, nullptr, kLeftEyeX},
    {"/avatar/parameters/RightEyeX", 1, nullptr, kRightEyeX},
    {"/avatar/parameters/EyesX", 1, nullptr, kLeftEyeX | kRightEyeX},
    {"/avatar/parameters/LeftEyeY", 1, nullptr, kLeftEyeY},
    {"/avatar/parameters/RightEyeY", 1, nullptr, kRightEyeY},
    {"/avatar/parameters/EyesY", 1, nullptr, kLeftEyeY | kRightEyeY},
    {"/avatar/parameters/LeftEyeLid", 1, nullptr, kLeftEyeLid},
    {"/avatar/parameters/RightEyeLid", 1, nullptr, kRightEyeLid},
    {"/avatar/parameters/CombinedEyeLid", 1, nullptr, kEyeLids},
};

}  // namespace

const GazeAddressRule* findGazeAddress(std::string_view address) {
  for (const GazeAddressRule& rule : kRules) {
    if (rule.address == address) {
      return &rule;
    }
  }
  return nullptr;
}

std::optional<OscGazeInput> decodeGazeMessage(const GazeAddressRule& rule,
                                              std::span<const double> args) {
  if (args.size() != rule.argumentCount || !allSane(args)) {
    return std::nullopt;
  }
  if (rule.decode != nullptr) {
    return rule.decode(args);
  }
  OscGazeInput input;
  input.kind = OscGazeInput::Kind::kEyeValue;
  input.eyeValues = rule.eyeValues;
  input.eyeValue = static_cast<float>(args[0]);
  if (!std::isfinite(input.eyeValue)) {
    return std::nullopt;  // beyond a float's range
  }
  return input;
}

std::optional<OscGazeInput> decodeGazeMessage(std::string_view address,
                                              std::span<const double> args) {
  const GazeAddressRule* rule = findGazeAddress(address);
  return rule != nullptr ? decodeGazeMessage(*rule, args) : std::nullopt;
}

std::optional<Vec3> eyeValuesDirection(const float (&values)[kEyeValueCount], unsigned seen) {
  const auto at = [&values](unsigned bit) { return values[std::countr_zero(bit)]; };
  DVec3 sum{0.0, 0.0, 0.0};
  int eyes = 0;
  for (const auto& [xBit, yBit] : {std::pair{kLeftEyeX, kLeftEyeY}, {kRightEyeX, kRightEyeY}}) {
    if ((seen & xBit) != 0 && (seen & yBit) != 0) {
      sum = {sum.x + at(xBit), sum.y + at(yBit), sum.z + 1.0};
      ++eyes;
    }
  }
  if (eyes == 0) {
    return std::nullopt;
  }
  // The mean of the eyes' (x, y, 1), as for a left and a right vector; then -Z forward.
  return unitDirection({sum.x / eyes, sum.y / eyes, -sum.z / eyes});
}
