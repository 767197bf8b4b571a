// Frames of an overlay placed relative to the headset: drawn where the head looks, whichever way
// it is turned, and not drawn when placed relative to a device that is not there.
#include <openvr.h>

#include <filesystem>
#include <string>

#include "image.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;

std::int64_t gNowNs = 0;
std::int64_t fakeNowNs() { return gNowNs; }

class HeadLockedFramesTest : public sim_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    frames_ = std::getenv("GAZE_SIM_FRAMES");
    fs::remove_all(frames_);
    fs::create_directories(frames_);
    gNowNs = 0;
    sim().setTimeSource(&fakeNowNs);
  }
  void TearDown() override {
    SimTest::TearDown();
    fs::remove_all(frames_);
  }

  // A solid picture in the frames folder's parent, so that no frame count sees it.
  std::string picture(const char* name, render::Rgba colour) {
    const std::string path = (frames_.parent_path() / name).string();
    std::string errorText;
    EXPECT_TRUE(render::writePngFile(path, render::makeImage(16, 16, colour), errorText))
        << errorText;
    return path;
  }

  fs::path frames_;
};

TEST_F(HeadLockedFramesTest, OverlayOnTheHeadsetIsDrawnWhereTheHeadLooks) {
  sim::HeadMotion head;
  head.yawDeg = 70.0f;
  head.pitchDeg = 35.0f;
  sim().setHeadMotion(head);
  vr::EVRInitError error = vr::VRInitError_Unknown;
  vr::IVRSystem* system = vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr);
  ASSERT_EQ(error, vr::VRInitError_None);
  vr::IVROverlay* overlay = vr::VROverlay();

  vr::HmdMatrix34_t ahead{};
  ahead.m[0][0] = ahead.m[1][1] = ahead.m[2][2] = 1.0f;
  ahead.m[2][3] = -2.0f;
  const std::string red = picture("red.png", {255, 0, 0, 255});
  const std::string green = picture("green.png", {0, 255, 0, 255});
  // Red on the headset; green in front of it, on top by sort order, but on a device never there.
  struct Placed {
    const char* key;
    const std::string& path;
    vr::TrackedDeviceIndex_t device;
    float distance;
  };
  for (const Placed& p : {Placed{"red", red, vr::k_unTrackedDeviceIndex_Hmd, 2.0f},
                          Placed{"green", green, 1, 1.5f}}) {
    vr::VROverlayHandle_t handle = 0;
    ASSERT_EQ(overlay->CreateOverlay(p.key, p.key, &handle), vr::VROverlayError_None);
    ASSERT_EQ(overlay->SetOverlayFromFile(handle, p.path.c_str()), vr::VROverlayError_None);
    ASSERT_EQ(overlay->SetOverlayWidthInMeters(handle, 0.5f), vr::VROverlayError_None);
    ASSERT_EQ(overlay->SetOverlaySortOrder(handle, p.device == 1 ? 1 : 0), vr::VROverlayError_None);
    vr::HmdMatrix34_t placed = ahead;
    placed.m[2][3] = -p.distance;
    ASSERT_EQ(overlay->SetOverlayTransformTrackedDeviceRelative(handle, p.device, &placed),
              vr::VROverlayError_None);
    ASSERT_EQ(overlay->ShowOverlay(handle), vr::VROverlayError_None);
  }
  vr::TrackedDevicePose_t pose{};
  system->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, &pose, 1);
  vr::VR_Shutdown();  // writes the frames

  render::RgbaImage frame;
  std::string errorText;
  ASSERT_TRUE(render::readPngFile((frames_ / "frame_000000.png").string(), frame, errorText))
      << errorText;
  // A 0.5 m quad 2 m ahead spans some 75 of the frame's 640 pixels, centred.
  for (const int dx : {0, -30, 30}) {
    const std::uint8_t* pixel = frame.at(frame.width / 2 + dx, frame.height / 2 + dx / 2);
    EXPECT_GT(pixel[0], 200) << dx;
    EXPECT_LT(pixel[1], 60) << dx;
  }
  EXPECT_LT(frame.at(frame.width / 2 + 60, frame.height / 2)[0], 200);
}

}  // namespace
