// The picture operations when the file system cannot answer, with the path queries replaced
// by ones that fail on demand (they link in place of the platform's own), against the stand-in
// runtime.
#include <string>

#include "file_path.h"
#include "overlay_images.h"
#include "sim_fixture.h"

namespace {

struct FakePaths {
  platform::PathStatus exists = platform::PathStatus::kPresent;
  bool resolves = true;
  std::string reason;
};

FakePaths fake;

}  // namespace

namespace platform {

PathStatus queryPathExists(const char* /*path*/, std::string& errorText) {
  if (fake.exists == PathStatus::kError) errorText = fake.reason;
  return fake.exists;
}

bool absolutePathUtf8(const char* path, std::string& out, std::string& errorText) {
  if (!fake.resolves) {
    errorText = fake.reason;
    return false;
  }
  out = std::string("/resolved/") + path;
  return true;
}

void preferRuntimeReadablePath(std::string& /*path*/) {}

}  // namespace platform

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class OverlayImagePathsTest : public sim_test::SimTest {};

TEST_F(OverlayImagePathsTest, UnanswerableQueriesGiveOneLineAndNeverReachTheRuntime) {
  struct Case {
    const char* name;
    FakePaths paths;
    bool (*setImage)(GazeOverlayApp&);
    const char* expectedLine;
  };
  const Case cases[] = {
      {"existence unknown, with a reason",
       {platform::PathStatus::kError, true, "Input/output error"},
       setCursorImage,
       "Cannot check image file: assets/gaze_cursor.png: Input/output error\n"},
      {"existence unknown, no reason given",
       {platform::PathStatus::kError, true, ""},
       setTargetImage,
       "Cannot check image file: assets/gaze_target.png\n"},
      {"path cannot be made absolute",
       {platform::PathStatus::kPresent, false, "Numerical result out of range"},
       setTargetImage,
       "Cannot resolve image file path: assets/gaze_target.png: Numerical result out of range\n"},
      {"path cannot be made absolute, no reason given",
       {platform::PathStatus::kPresent, false, ""},
       setCursorImage,
       "Cannot resolve image file path: assets/gaze_cursor.png\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (sim().connected()) vr::VR_Shutdown();
    sim().reset();
    GazeOverlayApp app;
    vr::EVRInitError initError = vr::VRInitError_None;
    vr::VR_Init(&initError, vr::VRApplication_Overlay, nullptr);
    ASSERT_EQ(initError, vr::VRInitError_None);
    for (OverlaySlot* slot : {&app.cursor, &app.target}) {
      ASSERT_EQ(
          vr::VROverlay()->CreateOverlay(slot->key.c_str(), slot->name.c_str(), &slot->handle),
          vr::VROverlayError_None);
    }
    sim().clearTrace();
    fake = k.paths;
    CaptureStderr();
    EXPECT_FALSE(k.setImage(app));
    EXPECT_EQ(GetCapturedStderr(), k.expectedLine);
    EXPECT_TRUE(sim_test::methodNames(trace()).empty());
  }
  fake = {};
}

}  // namespace
