// The stand-in runtime where it does more than record: reached through the real client library.
#include <openvr.h>

#include "tests/support/sim_fixture.h"

namespace {

using sim_test::SimTest;

class SimRuntimeTest : public SimTest {};

TEST_F(SimRuntimeTest, InitHandsOutBothInterfacesAndCreatesOverlays) {
  vr::EVRInitError error = vr::VRInitError_Unknown;
  vr::IVRSystem* system = vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr);
  ASSERT_EQ(error, vr::VRInitError_None);
  ASSERT_NE(system, nullptr);
  vr::IVROverlay* overlay = vr::VROverlay();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t handle = 0;
  EXPECT_EQ(overlay->CreateOverlay("k", "n", &handle), vr::VROverlayError_None);
  EXPECT_NE(handle, 0u);
  ASSERT_EQ(sim().overlays().size(), 1u);
  EXPECT_EQ(sim().overlays()[0].key, "k");
  vr::VR_Shutdown();
  EXPECT_TRUE(sim().overlays().empty());
}

}  // namespace
