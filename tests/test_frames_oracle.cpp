// The real program against the stand-in runtime, checked through the pictures the runtime draws:
// the cursor's picture must be centred where the gaze direction points, and the target must sit
// ahead of and below the eyes, fading with the head's pitch.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "gaze/gaze_link.h"
#include "platform/units.h"
#include "sim/render/image.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/osc_packets.h"
#include "tests/support/sim_trace_check.h"

namespace {

namespace fs = std::filesystem;
using render::Rgba;
using render::RgbaImage;

using platform::kPi;
constexpr int kWidthPx = 640;
constexpr int kHeightPx = 480;
// The stand-in runtime draws with a 100 degree field of view across.
const double kFocalPx = 0.5 * kWidthPx / std::tan(50.0 * kPi / 180.0);

constexpr Rgba kCursorColour{255, 0, 255, 255};
constexpr Rgba kTargetColour{0, 255, 0, 255};

// Where a direction in head coordinates lands in the picture: a pinhole camera looking along -Z.
void projectHeadDirection(double x, double y, double z, double& px, double& py) {
  px = 0.5 * kWidthPx + kFocalPx * x / -z;
  py = 0.5 * kHeightPx - kFocalPx * y / -z;
}

struct Blob {
  int count = 0;
  double x = 0.0;
  double y = 0.0;
};

// The centroid of the pixels drawn in exactly `colour` (edge pixels blend with the scene).
Blob findColour(const RgbaImage& image, Rgba colour) {
  Blob blob;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (std::abs(p[0] - colour.r) > 3 || std::abs(p[1] - colour.g) > 3 ||
          std::abs(p[2] - colour.b) > 3) {
        continue;
      }
      ++blob.count;
      blob.x += x + 0.5;
      blob.y += y + 0.5;
    }
  }
  if (blob.count > 0) {
    blob.x /= blob.count;
    blob.y /= blob.count;
  }
  return blob;
}

// One run of gaze-overlay in a working folder of its own, with solid pictures that are easy to
// find in the frames.
class FramesOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(testing::TempDir()) /
              ("gaze_frames_oracle_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "assets");
    std::string errorText;
    ASSERT_TRUE(render::writePngFile((folder_ / "assets" / "gaze_cursor.png").string(),
                                     render::makeImage(32, 32, kCursorColour), errorText));
    ASSERT_TRUE(render::writePngFile((folder_ / "assets" / "gaze_target.png").string(),
                                     render::makeImage(32, 32, kTargetColour), errorText));
  }

  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }

  // Runs the program with `scenario` and waits for it; false when it did not end in time. Fails
  // the test when the runtime recorded an unexpected call.
  bool runProgram(const std::string& scenario, bool opaque) {
    std::ofstream(folder_ / "scenario.json") << scenario;
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder_.c_str()) != 0) _exit(120);
      setenv("GAZE_SIM_SCENARIO", (folder_ / "scenario.json").c_str(), 1);
      setenv("GAZE_SIM_TRACE", (folder_ / "trace.jsonl").c_str(), 1);
      setenv("GAZE_SIM_FRAMES", (folder_ / "frames").c_str(), 1);
      setenv("GAZE_SIM_FRAME_INTERVAL_MS", "100", 1);
      setenv("GAZE_SIM_FRAME_SIZE", "640x480", 1);
      setenv("GAZE_SIM_FRAMES_OPAQUE", opaque ? "1" : "0", 1);
      if (std::freopen("out.txt", "w", stdout) == nullptr) _exit(121);
      if (std::freopen("err.txt", "w", stderr) == nullptr) _exit(122);
      execl(GAZE_OVERLAY_PATH, GAZE_OVERLAY_PATH, static_cast<char*>(nullptr));
      _exit(123);
    }
    if (pid < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    sim_test::expectNoUnexpectedCalls(sim_test::readTraceFile((folder_ / "trace.jsonl").string()));
    return true;
  }

  // The frames written, by their run time in milliseconds.
  std::map<long, fs::path> frames() const {
    std::map<long, fs::path> byTime;
    for (const auto& entry : fs::directory_iterator(folder_ / "frames")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("frame_")) byTime[std::stol(name.substr(6))] = entry.path();
    }
    return byTime;
  }

  static RgbaImage read(const fs::path& path) {
    RgbaImage image;
    std::string errorText;
    EXPECT_TRUE(render::readPngFile(path.string(), image, errorText)) << errorText;
    EXPECT_EQ(image.width, kWidthPx);
    EXPECT_EQ(image.height, kHeightPx);
    return image;
  }

  std::string textOf(const char* name) const {
    std::ifstream file(folder_ / name);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  fs::path folder_;
  int exitCode_ = -1;
};

constexpr float kGaze[3] = {0.35f, 0.2f, -1.0f};

// The cursor's picture is centred, within 2 pixels, where kGaze points in the view.
void expectCursorOnTheGaze(const RgbaImage& frame) {
  double expectedX = 0.0;
  double expectedY = 0.0;
  projectHeadDirection(kGaze[0], kGaze[1], kGaze[2], expectedX, expectedY);
  const Blob cursor = findColour(frame, kCursorColour);
  ASSERT_GT(cursor.count, 20);
  EXPECT_NEAR(cursor.x, expectedX, 2.0);
  EXPECT_NEAR(cursor.y, expectedY, 2.0);
}

// Head level, overlays drawn at full opacity (the fade hides both while the head is level): the
// cursor is centred on the gaze's projection and the target sits below the centre of view.
TEST_F(FramesOracle, LevelHeadCursorOnTheGazeTargetBelowTheCentre) {
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  producer.write(Vec3{kGaze[0], kGaze[1], kGaze[2]}, 1);
  ASSERT_TRUE(runProgram(R"({
      "start": {"head": {"mode": "fixed", "position": [0, 1.6, 0]}, "dashboard": true},
      "steps": [{"atMs": 700, "events": [700]}]})",
                         true));
  EXPECT_EQ(exitCode_, 0);
  EXPECT_EQ(textOf("out.txt"), "Memory mapped file opened\n");
  EXPECT_EQ(textOf("err.txt"), "");

  const auto byTime = frames();
  ASSERT_GE(byTime.size(), 3u);
  const RgbaImage last = read(byTime.rbegin()->second);
  expectCursorOnTheGaze(last);
  const Blob target = findColour(last, kTargetColour);
  ASSERT_GT(target.count, 20);
  EXPECT_NEAR(target.x, 0.5 * kWidthPx, 2.0);
  // 1 m ahead and 0.8 m down is 38.7 degrees below the line of sight: near the bottom edge.
  EXPECT_GT(target.y, 0.5 * kHeightPx + 100.0);
  EXPECT_TRUE(fs::exists(folder_ / "frames" / "contact_sheet.png"));
}

// The real fade: nothing shows while the head is level; pitched 50 degrees down and turned, the
// cursor is still where the gaze points in the view (so the gaze was turned with the head), and
// the target, still 0.8 m below the eyes, now shows above the centre of view.
TEST_F(FramesOracle, PitchedHeadFadesInAndTheCursorTurnsWithIt) {
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  producer.write(Vec3{kGaze[0], kGaze[1], kGaze[2]}, 1);
  ASSERT_TRUE(runProgram(R"({
      "start": {"head": {"mode": "fixed", "position": [0, 1.6, 0]}, "dashboard": true},
      "steps": [
        {"atMs": 450, "head": {"mode": "fixed", "position": [0.2, 1.5, -0.3], "pitchDeg": 50, "yawDeg": 30}},
        {"atMs": 1000, "events": [700]}]})",
                         false));
  EXPECT_EQ(exitCode_, 0);

  const auto byTime = frames();
  int levelFrames = 0;
  for (const auto& [timeMs, path] : byTime) {
    if (timeMs < 100 || timeMs >= 420) continue;
    SCOPED_TRACE(path.filename().string());
    const RgbaImage image = read(path);
    EXPECT_EQ(findColour(image, kCursorColour).count, 0);
    EXPECT_EQ(findColour(image, kTargetColour).count, 0);
    ++levelFrames;
  }
  EXPECT_GE(levelFrames, 2);

  ASSERT_FALSE(byTime.empty());
  ASSERT_GE(byTime.rbegin()->first, 700);
  const RgbaImage last = read(byTime.rbegin()->second);
  expectCursorOnTheGaze(last);
  const Blob target = findColour(last, kTargetColour);
  ASSERT_GT(target.count, 20);
  EXPECT_NEAR(target.x, 0.5 * kWidthPx, 2.0);
  // 38.7 degrees below level with the head 50 degrees down: 11.3 degrees above the centre.
  EXPECT_NEAR(target.y, 0.5 * kHeightPx - kFocalPx * std::tan(11.31 * kPi / 180.0), 6.0);
}

// The same placement with the gaze coming as OSC through gaze-osc-bridge: the sender's +Z-forward
// vector lands where kGaze points.
TEST_F(FramesOracle, OscGazeThroughTheBridgePlacesTheCursor) {
  GazeBlockGuard guard;
  // A port the OS chose a moment ago, proven by the bridge's bind: when another program took it
  // meanwhile the bridge ends at once, and the next try takes another.
  pid_t bridge = -1;
  GazeOverlayApp reader;
  for (int attempt = 0; attempt < 5 && !readGazeSample(reader); ++attempt) {
    const std::uint16_t port = freeUdpPort();
    const std::string portText = std::to_string(port);
    bridge = fork();
    if (bridge == 0) {
      if (std::freopen((folder_ / "bridge.txt").c_str(), "w", stdout) == nullptr) _exit(121);
      execl(GAZE_OSC_BRIDGE_PATH, GAZE_OSC_BRIDGE_PATH, "--listen", portText.c_str(), "--timeout",
            "60", "--quiet", static_cast<char*>(nullptr));
      _exit(123);
    }
    ASSERT_GT(bridge, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int ended = 0;
    while (!readGazeSample(reader) && std::chrono::steady_clock::now() < deadline &&
           waitpid(bridge, &ended, WNOHANG) == 0) {
      connectGazeLink(reader);
      sendOsc(port, oscMessage("/tracking/eye/CenterVec", {kGaze[0], kGaze[1], -kGaze[2]}));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const bool published = readGazeSample(reader).has_value();
  disconnectGazeLink(reader);
  const bool ran = published && runProgram(R"({
      "start": {"head": {"mode": "fixed", "position": [0, 1.6, 0]}, "dashboard": true},
      "steps": [{"atMs": 500, "events": [700]}]})",
                                           true);
  kill(bridge, SIGTERM);
  int status = 0;
  waitpid(bridge, &status, 0);
  ASSERT_TRUE(published);
  ASSERT_TRUE(ran);
  EXPECT_EQ(exitCode_, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto byTime = frames();
  ASSERT_FALSE(byTime.empty());
  expectCursorOnTheGaze(read(byTime.rbegin()->second));
}

}  // namespace
