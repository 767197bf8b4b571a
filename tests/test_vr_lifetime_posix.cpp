// initVr with no runtime where VR_OVERRIDE points: the client library's own description.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/sim_fixture.h"
#include "vr/vr_lifetime.h"

namespace {

using sim_test::SimTest;

// Points the client library at an empty directory, so that initVr fails before any runtime is
// loaded, and checks the error line and the untouched record.
class VrLifetimePosixTest : public SimTest {};

TEST_F(VrLifetimePosixTest, NoRuntimeInstalledNamesTheClientLibrarysCode) {
  const std::string emptyRoot = testing::TempDir() + "gaze_no_runtime";
  std::filesystem::create_directories(emptyRoot);
  // Copied, because the setenv below may invalidate the pointer getenv returned.
  const std::string ownRoot = std::getenv("VR_OVERRIDE");
  setenv("VR_OVERRIDE", emptyRoot.c_str(), 1);
  GazeOverlayApp app;
  testing::internal::CaptureStderr();
  const bool result = initVr(app);
  const std::string err = testing::internal::GetCapturedStderr();
  // Restored before the checks, so a failure here cannot affect later tests.
  setenv("VR_OVERRIDE", ownRoot.c_str(), 1);

  EXPECT_FALSE(result);
  EXPECT_EQ(err,
            "Unable to init VR runtime: Installation Corrupt (101)"
            " (the VR runtime must be installed and started)\n");
  EXPECT_EQ(app.vrSystem, nullptr);
  EXPECT_EQ(app.cursor.handle, 0u);
  EXPECT_EQ(app.target.handle, 0u);
  EXPECT_TRUE(trace().empty());
}

}  // namespace
