// What tests of the gaze link share: exact comparison and printing of directions, the lines the
// link writes, and whether the link is up.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/gaze_overlay_app.h"
#include "core/vec3.h"

// Exact comparison: the link yields the floats it read, or its own division of them.
inline bool operator==(const Vec3& a, const Vec3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

inline void PrintTo(const Vec3& v, std::ostream* os) {
  *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

namespace gaze_link_checks {

inline constexpr char kOpenedLine[] = "Memory mapped file opened\n";
inline constexpr char kRetryLine[] = "Attempting to connect to shared memory...\n";

// What `fn` wrote to standard output.
template <typename Fn>
std::string stdoutOf(Fn&& fn) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

inline bool isDown(const GazeOverlayApp& app) {
  return app.gazeBlock.handle == platform::kNoMapping && app.gazeBlock.view == nullptr;
}

inline bool isUp(const GazeOverlayApp& app) {
  return app.gazeBlock.handle != platform::kNoMapping && app.gazeBlock.view != nullptr;
}

}  // namespace gaze_link_checks
