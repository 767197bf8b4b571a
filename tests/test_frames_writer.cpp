// The runtime's frame writer as the runtime drives it: which pose queries become frame files, the
// marks it adds, and the contact sheet at the end of a session.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/render/frames.h"
#include "sim/render/image.h"

namespace {

namespace fs = std::filesystem;

// The writer reads its settings once per process, so every test here shares this folder.
const fs::path& framesFolder() {
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() /
                          ("gaze_frames_writer_" + std::to_string(::getpid())) / "made" / "here";
    setenv("GAZE_SIM_FRAMES", path.string().c_str(), 1);
    setenv("GAZE_SIM_FRAME_INTERVAL_MS", "100", 1);
    unsetenv("GAZE_SIM_FRAMES_OPAQUE");
    return path;
  }();
  return folder;
}

render::View viewAt(std::int64_t timeMs, bool poseValid = true) {
  render::View view;
  view.timeNs = timeMs * 1'000'000;
  view.poseValid = poseValid;
  view.headPose.m[0][0] = view.headPose.m[1][1] = view.headPose.m[2][2] = 1.0f;
  view.headPose.m[1][3] = 1.7f;
  return view;
}

std::vector<std::string> pngFiles() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(framesFolder())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

render::RgbaImage readPng(const std::string& name) {
  render::RgbaImage image;
  std::string errorText;
  EXPECT_TRUE(render::readPngFile((framesFolder() / name).string(), image, errorText))
      << name << ": " << errorText;
  return image;
}

class FrameWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(framesFolder().parent_path().parent_path());
    ASSERT_TRUE(render::framesEnabled());
  }
  void TearDown() override {
    render::framesFinish();
    fs::remove_all(framesFolder().parent_path().parent_path());
  }
};

// A frame on the first query at or after each multiple of the interval; the folder is made.
TEST_F(FrameWriter, WritesOneFramePerIntervalAndASheetAtTheEnd) {
  for (const std::int64_t ms : {0, 50, 99, 100, 250, 260, 299, 1000}) {
    render::framesOnPoseQuery(viewAt(ms));
  }
  render::framesFinish();
  EXPECT_EQ(pngFiles(),
            (std::vector<std::string>{"contact_sheet.png", "frame_000000.png", "frame_000100.png",
                                      "frame_000250.png", "frame_001000.png"}));
  const render::RgbaImage frame = readPng("frame_000250.png");
  EXPECT_EQ(frame.width, 640);
  EXPECT_EQ(frame.height, 480);
  // Four half-size thumbnails in rows of three with 8-pixel gaps.
  const render::RgbaImage sheet = readPng("contact_sheet.png");
  EXPECT_EQ(sheet.width, 3 * 320 + 4 * 8);
  EXPECT_EQ(sheet.height, 2 * 240 + 3 * 8);

  // A new session (the runtime started again) starts its own schedule and its own sheet.
  render::framesOnPoseQuery(viewAt(0));
  render::framesOnPoseQuery(viewAt(20));
  render::framesFinish();
  EXPECT_EQ(readPng("contact_sheet.png").width, 320 + 2 * 8);
  render::framesFinish();  // nothing more to finish
}

TEST_F(FrameWriter, MarksTheDashboardAndAnInvalidPose) {
  render::View open = viewAt(0);
  open.dashboardOpen = true;
  render::framesOnPoseQuery(open);
  render::View lost = viewAt(100, false);
  lost.headPose = vr::HmdMatrix34_t{};  // what a runtime may hand back with an invalid pose
  render::framesOnPoseQuery(lost);
  render::framesFinish();

  const render::RgbaImage first = readPng("frame_000000.png");
  const render::RgbaImage second = readPng("frame_000100.png");
  const std::uint8_t* yellow = first.at(10, 10);
  EXPECT_GT(yellow[0], 200);
  EXPECT_GT(yellow[1], 150);
  EXPECT_LT(yellow[2], 60);
  EXPECT_LT(first.at(24, 10)[0], 200);  // no red mark while the pose is valid
  const std::uint8_t* red = second.at(24, 10);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 80);
  EXPECT_GT(second.at(10, 10)[2], 100);  // sky, not yellow: the dashboard is closed
  // Drawn from the last valid pose, not from a zero matrix: the two views match away from the
  // marks and the time stamp.
  EXPECT_TRUE(std::equal(first.at(0, 100), first.at(0, 400), second.at(0, 100)));
}

}  // namespace
