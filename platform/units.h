// The units every room counts in: nanoseconds per millisecond and per second (the clock's), and
// pi with the degree-radian factors (the angles').
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::int64_t kNsPerMs = 1'000'000;
inline constexpr std::int64_t kNsPerSecond = 1'000'000'000;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegPerRad = 180.0 / kPi;
inline constexpr double kRadPerDeg = kPi / 180.0;

}  // namespace platform
