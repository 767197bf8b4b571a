// Scenarios: steps that take effect at their time since Init, head motions as functions of time,
// faults from a scenario, and the refusal of a scenario that is not valid.
#include <openvr.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "platform/units.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim_test::SimTest;

// The clock these tests run on, in nanoseconds. It moves only when a test assigns it, so a step's
// exact moment can be tested without sleeping. The runtime reads it through a plain function
// pointer, which can carry no state, hence a variable at namespace scope.
std::int64_t gNowNs = 0;
std::int64_t fakeNowNs() { return gNowNs; }
using platform::kNsPerMs;

class SimScenarioTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The variable outlives a single test, so the time left by the previous one must be cleared
    // here.
    gNowNs = 0;
    sim().setTimeSource(&fakeNowNs);
  }

  // An ASSERT inside a helper ends only the helper: the failure is recorded, but the calling test
  // runs on.
  void load(const char* json) { ASSERT_TRUE(sim().loadScenario(json)) << sim().lastError(); }

  // Init at `atNs` on the test's clock.
  void connect(std::int64_t atNs = 0) {
    // The clock must be set before VR_Init, because the moment of Init is the zero from which
    // steps and motions are timed.
    gNowNs = atNs;
    // Starts as an error, so the check for None below passes only if VR_Init wrote the result.
    vr::EVRInitError error = vr::VRInitError_Unknown;
    system_ = vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr);
    ASSERT_EQ(error, vr::VRInitError_None);
    overlay_ = vr::VROverlay();
    ASSERT_NE(overlay_, nullptr);
  }

  // Moves the clock to `sinceInitNs` after Init and reads the head there. Needs connect() first,
  // and `initNs` must equal the time given to connect(); both default to 0. The clock stays at the
  // new time afterwards.
  vr::TrackedDevicePose_t headAt(std::int64_t sinceInitNs, std::int64_t initNs = 0) {
    gNowNs = initNs + sinceInitNs;
    vr::TrackedDevicePose_t poses[vr::k_unMaxTrackedDeviceCount];
    // A prediction of 0 seconds asks for the pose at the clock's present time, not ahead of it.
    system_->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, poses,
                                             vr::k_unMaxTrackedDeviceCount);
    // OpenVR reserves device index 0 for the headset.
    return poses[0];
  }

  vr::IVRSystem* system_ = nullptr;
  vr::IVROverlay* overlay_ = nullptr;
};

// The steps are listed as 300, 100, 200 ms on purpose: they must take effect by their `atMs`, not
// by their place in the array.
TEST_F(SimScenarioTest, StepsTakeEffectAtTheirTimeSinceInit) {
  load(R"({
    "start": {"dashboard": false},
    "steps": [
      {"atMs": 300, "headsetConnected": false},
      {"atMs": 100, "dashboard": true},
      {"atMs": 200, "events": [700]}
    ]})");
  // Time before Init does not count.
  const std::int64_t initNs = 50 * kNsPerMs;
  // With Init at 50 ms, the 100 ms step is due when the clock reads 150 ms. Were steps timed from
  // the clock's own zero, the dashboard would already show at the first check, 149.999999 ms.
  connect(initNs);
  vr::VROverlayHandle_t handle = 0;
  ASSERT_EQ(overlay_->CreateOverlay("k", "n", &handle), vr::VROverlayError_None);
  vr::VREvent_t event{};

  // One nanosecond early and then exactly on time: a step applies from its own moment on, that
  // moment included.
  gNowNs = initNs + 100 * kNsPerMs - 1;
  EXPECT_FALSE(overlay_->IsDashboardVisible());
  gNowNs = initNs + 100 * kNsPerMs;
  EXPECT_TRUE(overlay_->IsDashboardVisible());

  gNowNs = initNs + 199 * kNsPerMs;
  // The queue must be empty here, so neither creating the overlay nor the dashboard step may have
  // left an event in it.
  EXPECT_FALSE(overlay_->PollNextOverlayEvent(handle, &event, sizeof event));
  gNowNs = initNs + 200 * kNsPerMs;
  ASSERT_TRUE(overlay_->PollNextOverlayEvent(handle, &event, sizeof event));
  // The scenario gives the event as the number 700, which is VREvent_Quit in OpenVR.
  EXPECT_EQ(event.eventType, static_cast<std::uint32_t>(vr::VREvent_Quit));

  gNowNs = initNs + 299 * kNsPerMs;
  EXPECT_TRUE(system_->IsTrackedDeviceConnected(vr::k_unTrackedDeviceIndex_Hmd));
  gNowNs = initNs + 300 * kNsPerMs;
  EXPECT_FALSE(system_->IsTrackedDeviceConnected(vr::k_unTrackedDeviceIndex_Hmd));
}

struct MotionCase {
  const char* name;
  // Pasted as text into the scenario, so it must be a complete JSON object with its own braces.
  const char* head;  // the scenario's "head" object
  double atSeconds;
  float forward[3];  // the head's forward, R * (0, 0, -1)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MotionCase. Failures then show the case's name instead of raw bytes.
void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }

// Positive pitch looks down and positive yaw turns left. The sweep goes from 0 to 60 degrees and
// back in 4 s: 30 degrees at 1 s, 60 at 2 s, 30 again at 3 s and at 5 s. At 30 degrees forward is
// (0, -sin 30, -cos 30) = (0, -0.5, -0.866). A turn adds to its starting yaw: 90 + 2 * 45 = 180
// degrees, which looks along +Z.
const MotionCase kMotionCases[] = {
    {"FixedLevel", R"({"mode": "fixed"})", 3.0, {0, 0, -1}},
    {"FixedPitchedDown", R"({"mode": "fixed", "pitchDeg": 30})", 0.0, {0, -0.5f, -0.8660254f}},
    {"FixedYawedLeft", R"({"mode": "fixed", "yawDeg": 90})", 0.0, {-1, 0, 0}},
    {"SweepStart",
     R"({"mode": "pitchSweep", "pitchToDeg": 60, "periodSeconds": 4})",
     0.0,
     {0, 0, -1}},
    {"SweepQuarter",
     R"({"mode": "pitchSweep", "pitchToDeg": 60, "periodSeconds": 4})",
     1.0,
     {0, -0.5f, -0.8660254f}},
    {"SweepHalf",
     R"({"mode": "pitchSweep", "pitchToDeg": 60, "periodSeconds": 4})",
     2.0,
     {0, -0.8660254f, -0.5f}},
    {"SweepBack",
     R"({"mode": "pitchSweep", "pitchToDeg": 60, "periodSeconds": 4})",
     3.0,
     {0, -0.5f, -0.8660254f}},
    {"SweepNextPeriod",
     R"({"mode": "pitchSweep", "pitchToDeg": 60, "periodSeconds": 4})",
     5.0,
     {0, -0.5f, -0.8660254f}},
    {"TurnAfterOneSecond", R"({"mode": "yawTurn", "yawDegPerSecond": 90})", 1.0, {-1, 0, 0}},
    {"TurnAfterTwoSeconds",
     R"({"mode": "yawTurn", "yawDeg": 90, "yawDegPerSecond": 45})",
     2.0,
     {0, 0, 1}},
    {"Matrix",
     R"({"mode": "matrix", "matrix": [[0, 0, 1, 0], [0, 1, 0, 1.5], [-1, 0, 0, 0]]})",
     1.0,
     {-1, 0, 0}},
};

class SimMotionTest : public SimScenarioTest, public testing::WithParamInterface<MotionCase> {};

TEST_P(SimMotionTest, HeadFollowsTheMotionOverTime) {
  const MotionCase& c = GetParam();
  // The two closing braces end "start" and the scenario. The temporary string lives until load()
  // returns, so its c_str() stays valid for the call.
  load((std::string(R"({"start": {"head": )") + c.head + "}}").c_str());
  connect();
  const vr::HmdMatrix34_t m =
      headAt(static_cast<std::int64_t>(c.atSeconds * 1e9)).mDeviceToAbsoluteTracking;
  for (int i = 0; i < 3; ++i) {
    // Column 2 of the rotation is where the head's +Z points, and forward is -Z, hence the minus
    // sign. For the Matrix case the column is (1, 0, 0), which gives (-1, 0, 0).
    EXPECT_NEAR(-m.m[i][2], c.forward[i], 1e-5f) << "forward[" << i << "]";
  }
  // A rotation without roll keeps the head's +X level.
  EXPECT_NEAR(m.m[1][0], 0.0f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Motions, SimMotionTest, testing::ValuesIn(kMotionCases),
                         [](const testing::TestParamInfo<MotionCase>& info) {
                           // The names become part of the test names, so they must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// A broken pose, as a faulty tracker might report it, passes through unchanged.
TEST_F(SimScenarioTest, AMatrixMayHoldNaNAndInfinities) {
  // JSON has no literals for these values, so the scenario spells them as strings. 3e38 is still
  // below the largest float, about 3.4e38.
  load(R"({"start": {"head": {"mode": "matrix",
           "matrix": [["NaN", 0, 0, 0], [0, "Infinity", 0, 3e38], [0, 0, "-Infinity", 0]]}}})");
  connect();
  const vr::HmdMatrix34_t m = headAt(0).mDeviceToAbsoluteTracking;
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(m.m[0][0]));
  EXPECT_EQ(m.m[1][1], std::numeric_limits<float>::infinity());
  EXPECT_EQ(m.m[2][2], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(m.m[1][3], 3e38f);
}

TEST_F(SimScenarioTest, PositionAndValidityComeFromTheScenario) {
  load(R"({"start": {"head": {"position": [1, 1.5, -2]}},
           "steps": [{"atMs": 10, "poseValid": false}]})");
  connect();
  vr::TrackedDevicePose_t pose = headAt(0);
  EXPECT_TRUE(pose.bPoseIsValid);
  // Column 3 holds the position. 1, 1.5 and -2 are exact in binary, so they can be compared
  // without a tolerance.
  EXPECT_EQ(pose.mDeviceToAbsoluteTracking.m[0][3], 1.0f);
  EXPECT_EQ(pose.mDeviceToAbsoluteTracking.m[1][3], 1.5f);
  EXPECT_EQ(pose.mDeviceToAbsoluteTracking.m[2][3], -2.0f);
  EXPECT_FALSE(headAt(10 * kNsPerMs).bPoseIsValid);
}

TEST_F(SimScenarioTest, FaultsComeFromTheScenario) {
  // This part calls VR_Init directly because connect() asserts that Init succeeds.
  load(R"({"start": {"initError": "VRInitError_Init_HmdNotFound"}})");
  vr::EVRInitError error = vr::VRInitError_None;
  EXPECT_EQ(vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr), nullptr);
  EXPECT_EQ(error, vr::VRInitError_Init_HmdNotFound);

  sim().reset();
  // Set again after reset(), so that the second scenario surely runs on the test's clock.
  sim().setTimeSource(&fakeNowNs);
  load(R"({"steps": [{"atMs": 20, "refuse": [
             {"method": "SetOverlayAlpha", "key": "k", "error": "VROverlayError_TimedOut"}]},
           {"atMs": 40, "clearRefusals": true}]})");
  connect();
  vr::VROverlayHandle_t handle = 0;
  ASSERT_EQ(overlay_->CreateOverlay("k", "n", &handle), vr::VROverlayError_None);
  EXPECT_EQ(overlay_->SetOverlayAlpha(handle, 0.5f), vr::VROverlayError_None);
  gNowNs = 20 * kNsPerMs;
  EXPECT_EQ(overlay_->SetOverlayAlpha(handle, 0.5f), vr::VROverlayError_TimedOut);
  // The refusal names one method, so another call on the same overlay still succeeds at the same
  // moment.
  EXPECT_EQ(overlay_->SetOverlayWidthInMeters(handle, 0.5f), vr::VROverlayError_None);
  gNowNs = 40 * kNsPerMs;
  EXPECT_EQ(overlay_->SetOverlayAlpha(handle, 0.5f), vr::VROverlayError_None);
}

TEST_F(SimScenarioTest, StartFaultsReachTheInterfaceRequests) {
  load(R"({"start": {"handOutOverlay": false, "handOutSystem": false}})");
  vr::EVRInitError error = vr::VRInitError_Unknown;
  // Init reports no error and yet hands out no system, so the null pointer is the only sign of
  // this fault.
  EXPECT_EQ(vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr), nullptr);
  EXPECT_EQ(error, vr::VRInitError_None);
  EXPECT_EQ(vr::VROverlay(), nullptr);
}

struct BadScenario {
  const char* name;
  const char* json;
  // Matched as a substring, so a case can pin just the path or the telling words of a message.
  const char* reason;  // a part of lastError()
};

void PrintTo(const BadScenario& c, std::ostream* os) { *os << c.name; }

// Reasons name the place by path, with indices from 0, as in "start.head.matrix[0][0]". Cases
// about other wearer fields include a valid `rateHz`, as its absence is an error of its own. The
// special words are case-sensitive: "NaN" loads above, while "nan" is refused here.
const BadScenario kBadScenarios[] = {
    {"NotJson", "{", "not valid JSON"},
    {"NotAnObject", "[]", "scenario: expected an object"},
    {"UnknownTopField", R"({"stpes": []})", "unknown field \"stpes\""},
    {"MisspeltStepField", R"({"steps": [{"atMs": 1, "dashbaord": true}]})",
     "steps[0]: unknown field \"dashbaord\""},
    {"StepWithoutTime", R"({"steps": [{"dashboard": true}]})", "steps[0]: missing \"atMs\""},
    {"NegativeTime", R"({"steps": [{"atMs": -1}]})", "steps[0].atMs: must not be below 0"},
    {"WrongType", R"({"start": {"dashboard": "yes"}})", "start.dashboard: expected true or false"},
    {"UnknownMode", R"({"start": {"head": {"mode": "spin"}}})", "start.head.mode"},
    {"MatrixWithoutRows", R"({"start": {"head": {"mode": "matrix"}}})", "needs \"matrix\""},
    {"MatrixBadShape", R"({"start": {"head": {"mode": "matrix", "matrix": [[1, 0, 0]]}}})",
     "start.head.matrix"},
    {"MatrixEntryBeyondFloat",
     R"({"start": {"head": {"mode": "matrix", "matrix": [[1e39, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]}}})",
     "start.head.matrix[0][0]: beyond single precision"},
    {"MatrixEntryUnknownWord",
     R"({"start": {"head": {"mode": "matrix", "matrix": [["nan", 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]}}})",
     "start.head.matrix[0][0]: expected a number"},
    {"ZeroPeriod", R"({"start": {"head": {"periodSeconds": 0}}})", "must be above 0"},
    {"UnknownErrorName", R"({"start": {"initError": "VRInitError_Nope"}})",
     "unknown name \"VRInitError_Nope\""},
    {"ErrorNumberOutOfRange", R"({"start": {"initError": 5000}})",
     "start.initError: number out of range"},
    {"UnknownRefusalField", R"({"start": {"refuse": [{"methd": "ShowOverlay"}]}})",
     "start.refuse[0]: unknown field \"methd\""},
    {"EventNotANumber", R"({"start": {"events": ["VREvent_Quit"]}})", "start.events[0]"},
    {"DuplicateField", R"({"start": {"dashboard": true, "dashboard": false}})", "not valid JSON"},
    {"WearerNotAnObject", R"({"wearer": 120})", "wearer: expected an object"},
    {"WearerWithoutRate", R"({"wearer": {"noiseDeg": 0.2}})", "wearer: missing \"rateHz\""},
    {"WearerZeroRate", R"({"wearer": {"rateHz": 0}})", "wearer.rateHz: must be above 0"},
    {"WearerRateBeyondItsSleep", R"({"wearer": {"rateHz": 5000}})", "at most 1000"},
    {"WearerMisspeltField", R"({"wearer": {"rateHz": 120, "biasDegs": [1, 0]}})",
     "wearer: unknown field \"biasDegs\""},
    {"WearerBiasOneNumber", R"({"wearer": {"rateHz": 120, "biasDeg": 1.0}})",
     "wearer.biasDeg: expected [horizontal, vertical]"},
    {"WearerBiasNotANumber", R"({"wearer": {"rateHz": 120, "biasDeg": [1, "up"]}})",
     "wearer.biasDeg[1]: expected a number"},
    {"WearerNegativeNoise", R"({"wearer": {"rateHz": 120, "noiseDeg": -0.1}})",
     "wearer.noiseDeg: must be from 0 to 90"},
    {"WearerLossAboveOne", R"({"wearer": {"rateHz": 120, "lossShare": 5}})",
     "wearer.lossShare: must be from 0 to 1"},
    {"WearerNegativeLatency", R"({"wearer": {"rateHz": 120, "latencyMs": -5}})",
     "wearer.latencyMs: must be from 0"},
    {"WearerMarkNotBool", R"({"wearer": {"rateHz": 120, "mark": 1}})",
     "wearer.mark: expected true or false"},
    {"WearerNegativeSeed", R"({"wearer": {"rateHz": 120, "seed": -1}})",
     "wearer.seed: expected a whole number"},
    {"WearerGainNotTwoByTwo", R"({"wearer": {"rateHz": 120, "gain": [1.1, 0.9]}})",
     "wearer.gain: expected [[yaw from yaw"},
    {"WearerGainTooLarge", R"({"wearer": {"rateHz": 120, "gain": [[3, 0], [0, 1]]}})",
     "wearer.gain[0][0]: must be from -2 to 2"},
    {"WearerShiftWithoutTime", R"({"wearer": {"rateHz": 120, "shift": {"deg": [1, 0]}}})",
     "wearer.shift: expected {\"atMs\""},
    {"WearerOscWithoutPort", R"({"wearer": {"rateHz": 120, "oscTo": "127.0.0.1"}})",
     "wearer.oscTo: expected \"HOST:PORT\""},
    {"WearerInAStep", R"({"steps": [{"atMs": 1, "wearer": {"rateHz": 120}}]})",
     "steps[0]: unknown field \"wearer\""},
};

class SimBadScenarioTest : public SimScenarioTest,
                           public testing::WithParamInterface<BadScenario> {};

TEST_P(SimBadScenarioTest, IsRefusedWithItsReasonAndChangesNothing) {
  const BadScenario& c = GetParam();
  // A valid scenario goes in first, with the dashboard shown at Init and hidden at 5 ms, so that
  // damage by the refused one would show.
  load(R"({"start": {"dashboard": true}, "steps": [{"atMs": 5, "dashboard": false}]})");
  EXPECT_FALSE(sim().loadScenario(c.json));
  EXPECT_NE(std::string(sim().lastError()).find(c.reason), std::string::npos) << sim().lastError();
  // The scenario in place goes on as it was.
  connect();
  EXPECT_TRUE(overlay_->IsDashboardVisible());
  // Seeing true and then false proves that both the start state and the step survived; a fixed
  // default could match only one of them.
  gNowNs = 5 * kNsPerMs;
  EXPECT_FALSE(overlay_->IsDashboardVisible());
}

INSTANTIATE_TEST_SUITE_P(Texts, SimBadScenarioTest, testing::ValuesIn(kBadScenarios),
                         [](const testing::TestParamInfo<BadScenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
