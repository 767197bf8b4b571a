// initVr and shutdownApp against the stand-in runtime through the real client library.
#include "vr/vr_lifetime.h"

#include "tests/support/sim_fixture.h"

namespace {

using sim_test::SimTest;

class VrLifetimeTest : public SimTest {};

TEST_F(VrLifetimeTest, InitCreatesBothOverlaysAndShutdownReleasesThem) {
  GazeOverlayApp app;
  ASSERT_TRUE(initVr(app));
  EXPECT_EQ(sim().overlays().size(), 2u);
  shutdownApp(app);
  EXPECT_EQ(app.vrSystem, nullptr);
  EXPECT_FALSE(sim().connected());
}

}  // namespace
