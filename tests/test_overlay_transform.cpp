// placeOverlayFacing against the stand-in runtime: what reaches the runtime, and what is said
// when nothing can or the runtime refuses.
#include "vr/overlay_transform.h"

#include <cstring>
#include <string>

#include "tests/support/sim_fixture.h"
#include "vr/placement.h"
#include "vr/vr_lifetime.h"

namespace {

using sim_test::callsOf;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Nothing is connected by default: tests that need a live runtime call connect() themselves, so
// the test of a missing overlay interface can choose its own connection for each row.
class OverlayTransformTest : public sim_test::SimTest {
 protected:
  // Connects and creates both overlays, then forgets the calls that took.
  void connect() {
    // A failed ASSERT leaves connect() only, not the test that called it.
    ASSERT_TRUE(initVr(app));
    // Handle zero makes placeOverlayFacing return before any call, so a target without an overlay
    // would spoil the tests that expect an answer from the runtime.
    ASSERT_NE(app.target.handle, 0u);
    // Later checks count the whole trace, so the calls made while connecting must not be left in
    // it.
    sim().clearTrace();
  }

  // Gives null for a handle the runtime does not list; a caller has to rule that out before
  // reading the state.
  const sim::OverlayState* overlayState(vr::VROverlayHandle_t handle) {
    for (const sim::OverlayState& overlay : sim().overlays()) {
      if (overlay.handle == handle) return &overlay;
    }
    return nullptr;
  }

  GazeOverlayApp app;
};

TEST_F(OverlayTransformTest, HandleZeroMakesNoCallAndSaysNothing) {
  connect();
  CaptureStderr();
  EXPECT_FALSE(placeOverlayFacing(0, {0, 1, -1}, {0, 1, 0}));
  EXPECT_EQ(GetCapturedStderr(), "");
  // The message is built only when the check fails, so front() is never reached on an empty trace.
  EXPECT_TRUE(trace().empty()) << "first call: " << trace().front().method;
}

TEST_F(OverlayTransformTest, WithoutAnOverlayInterfaceFailsSilently) {
  struct Case {
    const char* name;
    bool connected;
  };
  const Case cases[] = {{"never connected", false},
                        {"connected, overlay interface withheld", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sim().reset();
    if (k.connected) {
      sim::InitFaults faults;
      // VR_Init still succeeds with this fault, so the row tests a live connection that has no
      // overlay interface, not a failed connection.
      faults.handOutOverlay = false;
      sim().setInitFaults(faults);
      vr::EVRInitError error = vr::VRInitError_None;
      vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr);
      ASSERT_EQ(error, vr::VRInitError_None);
    }
    CaptureStderr();
    // Any handle but zero will do here: zero would be turned away for its own sake and prove
    // nothing about the interface.
    EXPECT_FALSE(placeOverlayFacing(7, {0, 1, -1}, {0, 1, 0}));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(callsOf(trace(), "SetOverlayTransformAbsolute").empty());
    if (k.connected) vr::VR_Shutdown();
  }
}

TEST_F(OverlayTransformTest, RefusalWritesOneLineWithTheRuntimesErrorName) {
  connect();
  struct Case {
    const char* name;
    bool injectFault;
    bool unknownHandle;
    const char* expectedLine;
  };
  const Case cases[] = {
      {"refused by the runtime", true, false,
       "Error setting overlay transform: VROverlayError_RequestFailed\n"},
      {"handle the runtime does not know", false, true,
       "Error setting overlay transform: VROverlayError_InvalidHandle\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The fault from the first row must be gone, or the second would get RequestFailed instead of
    // the runtime's own InvalidHandle.
    sim().clearOverlayFaults();
    if (k.injectFault) {
      sim::OverlayFault fault;
      fault.method = "SetOverlayTransformAbsolute";
      fault.error = vr::VROverlayError_RequestFailed;
      sim().addOverlayFault(fault);
    }
    const vr::VROverlayHandle_t handle =
        k.unknownHandle ? app.target.handle + 1000 : app.target.handle;
    CaptureStderr();
    EXPECT_FALSE(placeOverlayFacing(handle, {0, 1.2f, -1}, {0, 1.6f, 0}));
    EXPECT_EQ(GetCapturedStderr(), k.expectedLine);
    // Both rows look at the real target, even when the call named another handle: no refused call
    // may leave a transform on it.
    EXPECT_FALSE(overlayState(app.target.handle)->hasTransform);
  }
}

TEST_F(OverlayTransformTest, AcceptedTransformIsTheLookAtMatrixInStandingSpace) {
  connect();
  // The third column, the head's backward axis, is +X, so the head looks along -X from (0.4, 1.7,
  // -0.3). With the pass drop of 0.8 the target belongs at (-0.6, 0.9, -0.3).
  vr::HmdMatrix34_t yawedHead = {{{0, 0, 1, 0.4f}, {0, 1, 0, 1.7f}, {-1, 0, 0, -0.3f}}};
  struct Case {
    const char* name;
    Placement placement;
  };
  const Case cases[] = {
      {"default start-up placement", defaultTargetPlacement()},
      {"pass placement of a head looking along -X", targetPlacement(yawedHead, kPassDropMeters)},
      {"points coinciding", {{1, 2, 3}, {1, 2, 3}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CaptureStderr();
    EXPECT_TRUE(placeOverlayFacing(app.target.handle, k.placement.position, k.placement.facePoint));
    EXPECT_EQ(GetCapturedStderr(), "");
    const sim::OverlayState* target = overlayState(app.target.handle);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->hasTransform);
    EXPECT_EQ(target->transformUniverse, vr::TrackingUniverseStanding);
    const vr::HmdMatrix34_t expected = lookAtTransform(k.placement.position, k.placement.facePoint);
    // The comparison is bit for bit, with no tolerance: the matrix must arrive exactly as
    // lookAtTransform made it. Even 0 against -0 would fail.
    EXPECT_EQ(std::memcmp(&target->transform, &expected, sizeof expected), 0);
  }
  // Each call hands over one complete transform, and nothing else is asked of the runtime.
  EXPECT_EQ(callsOf(trace(), "SetOverlayTransformAbsolute").size(), 3u);
  EXPECT_EQ(sim_test::methodNames(trace()).size(), 3u);
}

}  // namespace
