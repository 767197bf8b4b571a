// Frames of an overlay placed relative to the headset: drawn where the head looks, whichever way
// it is turned, and not drawn when placed relative to a device that is not there.
#include <openvr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/render/image.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;

std::int64_t gNowNs = 0;
std::int64_t fakeNowNs() { return gNowNs; }

// The runtime reads its frames folder once, when it first draws; each test program (CTest runs
// one per test) names its own, before the runtime is loaded.
const fs::path kFramesRoot = [] {
  const fs::path root =
      fs::temp_directory_path() / ("gaze_head_locked_" + std::to_string(::getpid()));
  setenv("GAZE_SIM_FRAMES", (root / "frames").string().c_str(), 1);
  return root;
}();

class HeadLockedFramesTest : public sim_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    frames_ = kFramesRoot / "frames";
    fs::remove_all(kFramesRoot);
    fs::create_directories(frames_);
    gNowNs = 0;
    sim().setTimeSource(&fakeNowNs);
  }
  void TearDown() override {
    SimTest::TearDown();
    fs::remove_all(kFramesRoot);
  }

  // A solid picture in the frames folder's parent, so that no frame count sees it.
  std::string picture(const char* name, render::Rgba colour) {
    const std::string path = (frames_.parent_path() / name).string();
    std::string errorText;
    EXPECT_TRUE(render::writePngFile(path, render::makeImage(16, 16, colour), errorText))
        << errorText;
    return path;
  }

  void connect() {
    vr::EVRInitError error = vr::VRInitError_Unknown;
    system_ = vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr);
    ASSERT_EQ(error, vr::VRInitError_None);
    overlay_ = vr::VROverlay();
    ASSERT_NE(overlay_, nullptr);
  }

  // A shown 0.5 m overlay of one colour `meters` ahead of `device`, sort order `sortOrder`.
  vr::VROverlayHandle_t placeOnDevice(const char* key, render::Rgba colour,
                                      vr::TrackedDeviceIndex_t device, float meters,
                                      std::uint32_t sortOrder = 0) {
    vr::VROverlayHandle_t handle = 0;
    EXPECT_EQ(overlay_->CreateOverlay(key, key, &handle), vr::VROverlayError_None);
    const std::string path = picture((std::string(key) + ".png").c_str(), colour);
    EXPECT_EQ(overlay_->SetOverlayFromFile(handle, path.c_str()), vr::VROverlayError_None);
    EXPECT_EQ(overlay_->SetOverlayWidthInMeters(handle, 0.5f), vr::VROverlayError_None);
    EXPECT_EQ(overlay_->SetOverlaySortOrder(handle, sortOrder), vr::VROverlayError_None);
    vr::HmdMatrix34_t placed{};
    placed.m[0][0] = placed.m[1][1] = placed.m[2][2] = 1.0f;
    placed.m[2][3] = -meters;
    EXPECT_EQ(overlay_->SetOverlayTransformTrackedDeviceRelative(handle, device, &placed),
              vr::VROverlayError_None);
    EXPECT_EQ(overlay_->ShowOverlay(handle), vr::VROverlayError_None);
    return handle;
  }

  // The frame at 0 ms, written when the runtime shut down, shows the red overlay in the middle: a
  // 0.5 m quad 2 m ahead spans some 75 of its 640 pixels.
  void expectRedInTheMiddle() {
    render::RgbaImage frame;
    std::string errorText;
    ASSERT_TRUE(render::readPngFile((frames_ / "frame_000000.png").string(), frame, errorText))
        << errorText;
    for (const int dx : {0, -30, 30}) {
      const std::uint8_t* pixel = frame.at(frame.width / 2 + dx, frame.height / 2 + dx / 2);
      EXPECT_GT(pixel[0], 200) << dx;
      EXPECT_LT(pixel[1], 60) << dx;
    }
    EXPECT_LT(frame.at(frame.width / 2 + 60, frame.height / 2)[0], 200);
  }

  fs::path frames_;
  vr::IVRSystem* system_ = nullptr;
  vr::IVROverlay* overlay_ = nullptr;
};

// Red on the headset; green in front of it, on top by sort order, but on a device never there.
TEST_F(HeadLockedFramesTest, OverlayOnTheHeadsetIsDrawnWhereTheHeadLooks) {
  sim::HeadMotion head;
  head.yawDeg = 70.0f;
  head.pitchDeg = 35.0f;
  sim().setHeadMotion(head);
  connect();
  placeOnDevice("red", {255, 0, 0, 255}, vr::k_unTrackedDeviceIndex_Hmd, 2.0f);
  placeOnDevice("green", {0, 255, 0, 255}, 1, 1.5f, 1);
  vr::TrackedDevicePose_t pose{};
  system_->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, &pose, 1);
  vr::VR_Shutdown();  // writes the frames
  expectRedInTheMiddle();
}

// An application with only head-locked overlays need not ask for the pose; its event polls bring
// the frames then.
TEST_F(HeadLockedFramesTest, WithoutPoseQueriesTheEventPollsBringTheFrames) {
  sim::HeadMotion head;
  head.pitchDeg = -40.0f;
  sim().setHeadMotion(head);
  connect();
  const vr::VROverlayHandle_t red =
      placeOnDevice("red", {255, 0, 0, 255}, vr::k_unTrackedDeviceIndex_Hmd, 2.0f);
  vr::VREvent_t event{};
  overlay_->PollNextOverlayEvent(red, &event, sizeof event);
  vr::VR_Shutdown();
  expectRedInTheMiddle();
}

}  // namespace
