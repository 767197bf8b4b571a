// The run sequence and the frame pass, in process against the stand-in runtime through the real
// client library, on the virtual clock: set-up order and values, the first target placement, the
// dashboard rule, the gaze-link retry schedule, pose, fade and cursor, the two ways out, pacing.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run_app.h"
#include "app/shutdown_app.h"
#include "gaze/gaze_link.h"
#include "platform/units.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/virtual_clock.h"
#include "vr/placement.h"
#include "vr/vr_lifetime.h"
#include "vr/vr_runtime.h"

namespace {

using sim_test::callsOf;
using sim_test::methodNames;

constexpr std::int64_t kStartNs = 1'000'000'000'000;  // any origin; the runtime counts from Init
constexpr std::int64_t kMsNs = platform::kNsPerMs;
constexpr std::int64_t kSecondNs = platform::kNsPerSecond;

const char kRetryLine[] = "Attempting to connect to shared memory...\n";
const char kOpenedLine[] = "Memory mapped file opened\n";

// What the program wrote while a piece of a test ran.
struct Output {
  std::string out;
  std::string err;
};

template <class Body>
Output captureOutput(Body body) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  Output output;
  output.out = testing::internal::GetCapturedStdout();
  output.err = testing::internal::GetCapturedStderr();
  return output;
}

std::string matrixText(const vr::HmdMatrix34_t& m) {
  std::string text;
  for (const auto& row : m.m) {
    for (float value : row) text += std::to_string(value) + " ";
    text += "| ";
  }
  return text;
}

// The product computes its transforms with the same functions, so they must agree exactly.
void expectSameMatrix(const vr::HmdMatrix34_t& actual, const vr::HmdMatrix34_t& expected) {
  bool same = true;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) same = same && actual.m[r][c] == expected.m[r][c];
  }
  EXPECT_TRUE(same) << "actual   " << matrixText(actual) << "\nexpected " << matrixText(expected);
}

vr::HmdMatrix34_t lookAt(const Placement& place) {
  return lookAtTransform(place.position, place.facePoint);
}

// A rule that makes the runtime refuse `method` with VROverlayError_RequestFailed, for the
// overlay `key` or, with none, for every overlay.
sim::OverlayFault refusal(const char* method, const char* key = "") {
  sim::OverlayFault fault;
  fault.method = method;
  fault.key = key;
  return fault;
}

// A head held still at `position`, turned left by `yawDeg` and tilted down by `pitchDeg`.
sim::HeadMotion fixedHead(Vec3 position, float yawDeg, float pitchDeg) {
  sim::HeadMotion motion;
  motion.positionMeters = {{position.x, position.y, position.z}};
  motion.yawDeg = yawDeg;
  motion.pitchDeg = pitchDeg;
  return motion;
}

// Each read of this clock moves it on by a millisecond, as if every runtime call took that long,
// so the order of time stamps shows the order of events.
std::int64_t tickingNowNs() {
  virtual_clock::advance(kMsNs);
  return virtual_clock::nowNs();
}

class RunLoopTest : public sim_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    restart();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    // The pictures are found through the working directory, as the program finds them.
    ASSERT_EQ(chdir(GAZE_TEST_SOURCE_DIR), 0);
  }

  void TearDown() override {
    virtual_clock::reset();
    disconnectGazeLink(app_);
    producer_.reset();
    EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    SimTest::TearDown();
  }

  // A fresh runtime on the virtual clock from `startNs`, with the dashboard open: the start of a
  // test or of one case in a table.
  void restart(std::int64_t startNs = kStartNs) {
    sim().reset();
    virtual_clock::reset(startNs);
    sim().setTimeSource(&virtual_clock::nowNs);
    sim().setDashboardOpen(true);
  }

  // Starts the producer with one valid sample.
  void startProducer(Vec3 gazeDir = {0.0f, 0.0f, -1.0f}) {
    producer_ = std::make_unique<GazeProducer>();
    ASSERT_TRUE(producer_->ok());
    producer_->write(gazeDir, 1);
  }

  // A fresh runtime, a producer with a sample straight ahead, and a set-up of `app` that opens its
  // block: the start of one case in a table that runs its own record.
  void restartLinked(GazeOverlayApp& app, RunState& run) {
    restart();
    producer_.reset();
    startProducer({0.0f, 0.0f, -1.0f});
    EXPECT_EQ(captureOutput([&] { ASSERT_TRUE(setUpRun(app, run)); }).out, kOpenedLine);
  }

  // How often the runtime has been told to move the cursor of `app`.
  std::size_t cursorMovesOf(const GazeOverlayApp& app) {
    std::size_t count = 0;
    for (const sim::Call& call : callsOf(sim().trace(), "SetOverlayTransformAbsolute")) {
      count += call.handle == app.cursor.handle ? 1 : 0;
    }
    return count;
  }

  // Runs set-up and expects it to reach the loop with nothing written.
  void setUpQuietly() {
    const Output output = captureOutput([&] { ASSERT_TRUE(setUpRun(app_, run_)); });
    EXPECT_EQ(output.err, "");
  }

  // Runs passes while they continue and `more()` holds.
  template <class More>
  PassOutcome passWhile(More more) {
    PassOutcome outcome = PassOutcome::kContinue;
    while (outcome == PassOutcome::kContinue && more()) outcome = runPass(app_, run_);
    return outcome;
  }

  // The calls recorded from index `from` on.
  std::vector<sim::Call> callsFrom(std::size_t from) {
    const std::vector<sim::Call>& all = sim().trace();
    return std::vector<sim::Call>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }

  // The head pose the runtime reports now.
  vr::HmdMatrix34_t headPoseNow() {
    vr::TrackedDevicePose_t poses[vr::k_unMaxTrackedDeviceCount];
    app_.vrSystem->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, poses,
                                                   vr::k_unMaxTrackedDeviceCount);
    return poses[0].mDeviceToAbsoluteTracking;
  }

  const sim::OverlayState& overlayNamed(const std::string& key) {
    for (const sim::OverlayState& overlay : sim().overlays()) {
      if (overlay.key == key) return overlay;
    }
    ADD_FAILURE() << "no overlay " << key;
    static const sim::OverlayState none;
    return none;
  }

  GazeBlockGuard guard_;  // the block is this test's alone, and absent until it makes one
  GazeOverlayApp app_;
  RunState run_;
  std::unique_ptr<GazeProducer> producer_;
  std::string oldCwd_;
};

// ---- Set-up ----

TEST_F(RunLoopTest, SetUpConfiguresTheCursorThenTheTargetThenPlacesTheTarget) {
  setUpQuietly();
  EXPECT_EQ(methodNames(sim().trace()),
            (std::vector<std::string>{
                "CreateOverlay", "CreateOverlay",
                // cursor
                "SetOverlayFromFile", "SetOverlayWidthInMeters", "SetOverlaySortOrder",
                "SetOverlayAlpha", "SetOverlayFlag", "ShowOverlay",
                // target
                "SetOverlayFromFile", "SetOverlayWidthInMeters", "SetOverlaySortOrder",
                "SetOverlayAlpha", "SetOverlayFlag", "ShowOverlay",
                // first placement
                "GetDeviceToAbsoluteTrackingPose", "SetOverlayTransformAbsolute"}));

  const sim::OverlayState& cursor = overlayNamed("VimraCursor");
  const sim::OverlayState& target = overlayNamed("VimraTarget");
  EXPECT_EQ(cursor.handle, app_.cursor.handle);
  EXPECT_EQ(target.handle, app_.target.handle);
  EXPECT_EQ(cursor.sortOrder, 1u);
  EXPECT_EQ(target.sortOrder, 0u);
  for (const sim::OverlayState* overlay : {&cursor, &target}) {
    SCOPED_TRACE(overlay->key);
    EXPECT_EQ(overlay->alpha, 1.0f);
    EXPECT_EQ(overlay->flags,
              static_cast<std::uint32_t>(vr::VROverlayFlags_SortWithNonSceneOverlays));
    EXPECT_TRUE(overlay->visible);
  }
  EXPECT_FALSE(cursor.hasTransform);
  EXPECT_EQ(callsOf(sim().trace(), "GetDeviceToAbsoluteTrackingPose")[0].args,
            "TrackingUniverseStanding, 0, 64");
  EXPECT_EQ(run_.loopOverlay, overlayInterface());
  EXPECT_NE(run_.loopOverlay, nullptr);
}

TEST_F(RunLoopTest, TheRetryStampIsTakenRightAfterInitVr) {
  sim().setTimeSource(&tickingNowNs);
  setUpQuietly();
  const std::int64_t originNs = virtual_clock::nowNs() - sim().nowNs();
  const std::vector<sim::Call> creates = callsOf(sim().trace(), "CreateOverlay");
  const std::vector<sim::Call> pictures = callsOf(sim().trace(), "SetOverlayFromFile");
  ASSERT_EQ(creates.size(), 2u);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_GE(run_.lastConnectAttempt, originNs + creates[1].timeNs);
  EXPECT_LT(run_.lastConnectAttempt, originNs + pictures[0].timeNs);
}

// The first gaze-link attempt comes between the cursor and the target: a cursor that fails leaves
// it untried, a target that fails comes after it.
TEST_F(RunLoopTest, TheFirstGazeLinkAttemptFollowsTheCursorAndPrecedesTheTarget) {
  struct Case {
    const char* refusedKey;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"VimraCursor", "",
       "Error setting cursor texture: VROverlayError_RequestFailed\n"
       "Failed to create cursor texture\nFailed to set up cursor overlay\n"},
      {"VimraTarget", kOpenedLine,
       "Error setting target texture: VROverlayError_RequestFailed\n"
       "Failed to create target texture\nFailed to set up target overlay\n"},
  };
  startProducer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusedKey);
    restart();
    sim().addOverlayFault(refusal("SetOverlayFromFile", c.refusedKey));
    GazeOverlayApp app;
    RunState run;
    const Output output = captureOutput([&] { EXPECT_FALSE(setUpRun(app, run)); });
    EXPECT_EQ(output.out, c.out);
    EXPECT_EQ(output.err, c.err);
    EXPECT_EQ(app.gazeBlock.view, nullptr) << "shutdownApp releases the link";
    EXPECT_FALSE(sim().connected());
    EXPECT_TRUE(sim().overlays().empty());
  }
}

TEST_F(RunLoopTest, TheFirstTargetPlacementDependsOnTheStartPose) {
  struct Case {
    const char* name;
    bool poseValid;
    bool refused;
    std::string err;
  };
  const Case cases[] = {
      {"valid pose", true, false, ""},
      {"no valid pose", false, false, ""},
      {"valid pose, refused", true, true,
       "Error setting overlay transform: VROverlayError_RequestFailed\n"
       "Failed to set initial target overlay position\n"},
      {"no valid pose, refused", false, true,
       "Error setting overlay transform: VROverlayError_RequestFailed\n"
       "Failed to set target overlay position\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    sim().setHeadMotion(fixedHead({0.3f, 1.6f, 0.2f}, 40.0f, 10.0f));
    sim().setPoseValid(c.poseValid);
    if (c.refused) sim().addOverlayFault(refusal("SetOverlayTransformAbsolute"));
    GazeOverlayApp app;
    RunState run;
    const Output output = captureOutput([&] { EXPECT_TRUE(setUpRun(app, run)) << "goes on"; });
    EXPECT_EQ(output.err, c.err);
    const sim::OverlayState& target = overlayNamed("VimraTarget");
    EXPECT_EQ(target.hasTransform, !c.refused);
    if (!c.refused) {
      const vr::HmdMatrix34_t head = run.startupPoses[0].mDeviceToAbsoluteTracking;
      expectSameMatrix(target.transform, lookAt(c.poseValid ? targetPlacement(head, 0.4f)
                                                            : defaultTargetPlacement()));
      EXPECT_EQ(target.transformUniverse, vr::TrackingUniverseStanding);
    }
    vr::VR_Shutdown();
  }
}

// A runtime that connects but hands out no system interface: there is no pose to ask for, so the
// target takes its default place, and the first pass ends the run as a lost headset.
TEST_F(RunLoopTest, WithoutASystemInterfaceTheRunEndsAtTheFirstPass) {
  sim::InitFaults faults;
  faults.handOutSystem = false;
  sim().setInitFaults(faults);
  setUpQuietly();
  ASSERT_EQ(app_.vrSystem, nullptr);
  EXPECT_TRUE(callsOf(sim().trace(), "GetDeviceToAbsoluteTrackingPose").empty());
  expectSameMatrix(overlayNamed("VimraTarget").transform, lookAt(defaultTargetPlacement()));

  const std::size_t mark = sim().trace().size();
  PassOutcome outcome = PassOutcome::kContinue;
  const Output output = captureOutput([&] { outcome = runPass(app_, run_); });
  EXPECT_EQ(outcome, PassOutcome::kHeadsetLost);
  EXPECT_EQ(output.err, "VR system disconnected\n");
  EXPECT_EQ(methodNames(callsFrom(mark)),
            (std::vector<std::string>{"PollNextOverlayEvent", "HideOverlay", "DestroyOverlay",
                                      "HideOverlay", "DestroyOverlay"}));
}

// An overlay without a handle cannot be set up; the run gives back what it holds.
TEST_F(RunLoopTest, AnOverlayWithoutAHandleEndsTheSetUp) {
  struct Case {
    const char* name;
    OverlaySlot GazeOverlayApp::*slot;
    std::string err;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"cursor",
       &GazeOverlayApp::cursor,
       "Failed to set up cursor overlay\n",
       {"HideOverlay", "DestroyOverlay"}},
      {"target",
       &GazeOverlayApp::target,
       "Failed to set up target overlay\n",
       {"SetOverlayFromFile", "SetOverlayWidthInMeters", "SetOverlaySortOrder", "SetOverlayAlpha",
        "SetOverlayFlag", "ShowOverlay", "HideOverlay", "DestroyOverlay"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    GazeOverlayApp app;
    RunState run;
    ASSERT_TRUE(initVr(app));
    (app.*c.slot).handle = 0;
    const std::size_t mark = sim().trace().size();
    const Output output = captureOutput([&] { EXPECT_FALSE(setUpAfterInit(app, run)); });
    EXPECT_EQ(output.err, c.err);
    EXPECT_EQ(methodNames(callsFrom(mark)), c.calls);
    EXPECT_FALSE(sim().connected());
  }
}

// ---- One pass ----

TEST_F(RunLoopTest, APassFollowsTheHeadFadesAndPlacesTheCursorInThatOrder) {
  startProducer({0.3f, -0.2f, -2.0f});
  sim().setHeadMotion(fixedHead({0.3f, 1.6f, 0.2f}, 30.0f, 30.0f));
  const Output setUp = captureOutput([&] { ASSERT_TRUE(setUpRun(app_, run_)); });
  EXPECT_EQ(setUp.out, kOpenedLine);

  const std::size_t mark = sim().trace().size();
  EXPECT_EQ(runPass(app_, run_), PassOutcome::kContinue);
  const std::vector<sim::Call> calls = callsFrom(mark);
  EXPECT_EQ(
      methodNames(calls),
      (std::vector<std::string>{
          "PollNextOverlayEvent", "IsTrackedDeviceConnected", "IsDashboardVisible", "ShowOverlay",
          "ShowOverlay", "GetDeviceToAbsoluteTrackingPose", "SetOverlayTransformAbsolute",
          "SetOverlayAlpha", "SetOverlayAlpha", "SetOverlayTransformAbsolute"}));
  ASSERT_EQ(calls.size(), 10u);
  const std::string cursor = std::to_string(app_.cursor.handle);
  const std::string target = std::to_string(app_.target.handle);
  // Events are read on the cursor with the record's own size, which the runtime checks.
  EXPECT_EQ(calls[0].args, cursor + ", " + std::to_string(sizeof(vr::VREvent_t)));
  EXPECT_EQ(calls[1].args, "0");
  EXPECT_EQ(calls[3].handle, app_.cursor.handle);
  EXPECT_EQ(calls[4].handle, app_.target.handle);
  EXPECT_EQ(calls[5].args, "TrackingUniverseStanding, 0, 64");
  EXPECT_EQ(calls[6].handle, app_.target.handle);
  EXPECT_EQ(calls[7].args, target + ", 0.4") << "30 degrees down is 0.4 of the fade";
  EXPECT_EQ(calls[8].args, cursor + ", 0.4");
  EXPECT_EQ(calls[9].handle, app_.cursor.handle);

  const vr::HmdMatrix34_t head = headPoseNow();
  expectSameMatrix(overlayNamed("VimraTarget").transform, lookAt(targetPlacement(head, 0.8f)));
  const std::optional<Vec3> gaze = readGazeSample(app_);
  ASSERT_TRUE(gaze.has_value());
  expectSameMatrix(overlayNamed("VimraCursor").transform, lookAt(cursorPlacement(head, *gaze)));
}

TEST_F(RunLoopTest, TheFirstPassBeginsAPeriodAfterTheSetUp) {
  setUpQuietly();
  const std::size_t mark = sim().trace().size();
  const std::int64_t setUpEndNs = sim().nowNs();
  runPass(app_, run_);
  EXPECT_EQ(virtual_clock::sleepCount(), 1u);
  EXPECT_EQ(virtual_clock::lastSleepMs(), 16u);
  EXPECT_GE(callsFrom(mark).front().timeNs, setUpEndNs + 16 * kMsNs);
}

// The pass sleeps until 16 ms after it began, in whole milliseconds rounded up, and does not
// make up for a late wake-up.
TEST_F(RunLoopTest, PacingSleepsOutThePeriodRoundingUp) {
  struct Case {
    const char* name;
    std::int64_t startNs;
    std::int64_t firstWakeShiftNs;  // moves the clock right after the first sleep of each pass
    std::vector<std::uint32_t> sleepsPerPass;
  };
  const Case cases[] = {
      {"on time", kStartNs, 0, {16}},
      {"wakes 0.3 ms early", kStartNs, -300'000, {16, 1}},
      {"wakes 15.5 ms early", kStartNs, -15'500'000, {16, 16}},
      {"wakes 20 ms late", kStartNs, 20 * kMsNs, {16}},
      {"deadline beyond the clock's range",
       std::numeric_limits<std::int64_t>::max() - 5 * kMsNs,
       0,
       {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(c.startNs);
    GazeOverlayApp app;
    RunState run;
    ASSERT_TRUE(setUpRun(app, run));
    std::vector<std::uint32_t> sleeps;
    virtual_clock::setSleepHook([&](std::int64_t) {
      sleeps.push_back(virtual_clock::lastSleepMs());
      if (sleeps.size() == 1) virtual_clock::advance(c.firstWakeShiftNs);
      // A sleep rounded down to 0 ms would never reach the deadline.
      if (sleeps.size() > 8) throw std::runtime_error("the pass never stops sleeping");
    });
    EXPECT_EQ(runPass(app, run), PassOutcome::kContinue);
    EXPECT_EQ(sleeps, c.sleepsPerPass);
    if (c.startNs == kStartNs) {
      // The next pass starts its own period: no catching up after a late or early pass.
      sleeps.clear();
      virtual_clock::setSleepHook(
          [&](std::int64_t) { sleeps.push_back(virtual_clock::lastSleepMs()); });
      runPass(app, run);
      EXPECT_EQ(sleeps, std::vector<std::uint32_t>{16});
    }
    virtual_clock::setSleepHook(nullptr);
    shutdownApp(app);
  }
}

// Whichever way a pass goes, the program allocates nothing in it. The runtime's call record is
// off while the pass runs, so that only the program's own allocations are counted.
TEST_F(RunLoopTest, APassAllocatesNothing) {
  struct Case {
    const char* name;
    bool dashboardOpen;
    bool producerBeforeSetUp;
    bool producerAfterSetUp;  // so the pass's retry finds it
    bool refuseTransforms;    // each placement writes its error line
    std::uint32_t event;      // 0: none queued
    bool headsetConnected;
    std::string out;
    std::string err;
  };
  const std::string refusedLine = "Error setting overlay transform: VROverlayError_RequestFailed\n";
  const Case cases[] = {
      {"full pass with a sample", true, true, false, false, 0, true, "", ""},
      {"dashboard closed", false, true, false, false, 0, true, "", ""},
      {"retry finds no block", true, false, false, false, 0, true, kRetryLine, ""},
      {"retry opens the block", true, false, true, false, 0, true,
       std::string(kRetryLine) + kOpenedLine, ""},
      {"placements refused", true, true, false, true, 0, true, "", refusedLine + refusedLine},
      {"events drained", true, true, false, false, 100, true, "", ""},
      {"quit event", true, true, false, false, vr::VREvent_Quit, true, "", ""},
      {"headset lost", true, true, false, false, 0, false, "", "VR system disconnected\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    producer_.reset();
    if (c.producerBeforeSetUp) startProducer({0.1f, -0.2f, -1.0f});
    GazeOverlayApp app;
    RunState run;
    captureOutput([&] { ASSERT_TRUE(setUpRun(app, run)); });
    if (c.producerAfterSetUp) startProducer({0.1f, -0.2f, -1.0f});
    virtual_clock::advance(5 * kSecondNs);
    sim().setDashboardOpen(c.dashboardOpen);
    if (c.refuseTransforms) sim().addOverlayFault(refusal("SetOverlayTransformAbsolute"));
    for (int i = 0; i < 3 && c.event != 0; ++i) sim().pushEvent(c.event, 0);
    sim().setHeadsetConnected(c.headsetConnected);
    sim().setQuiet(true);

    std::uint64_t allocations = 0;
    const Output output = captureOutput([&] {
      const std::uint64_t before = allocation_counter::count();
      runPass(app, run);
      allocations = allocation_counter::count() - before;
    });
    sim().setQuiet(false);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(output.out, c.out);
    EXPECT_EQ(output.err, c.err);
    disconnectGazeLink(app);
    if (sim().connected()) vr::VR_Shutdown();
  }
}

// ---- The dashboard rule ----

TEST_F(RunLoopTest, AClosedDashboardHidesBothOverlaysAndEndsThePass) {
  setUpQuietly();
  sim().setDashboardOpen(false);
  std::size_t mark = sim().trace().size();
  // Six seconds of closed passes: no retry either, although one is due.
  const Output closed = captureOutput(
      [&] { passWhile([&] { return virtual_clock::nowNs() < kStartNs + 6 * kSecondNs; }); });
  EXPECT_EQ(closed.out, "");
  const std::vector<sim::Call> closedCalls = callsFrom(mark);
  ASSERT_EQ(closedCalls.size() % 5, 0u);
  for (std::size_t i = 0; i < closedCalls.size(); i += 5) {
    const auto first = closedCalls.begin() + static_cast<std::ptrdiff_t>(i);
    ASSERT_EQ(methodNames(std::vector<sim::Call>(first, first + 5)),
              (std::vector<std::string>{"PollNextOverlayEvent", "IsTrackedDeviceConnected",
                                        "IsDashboardVisible", "HideOverlay", "HideOverlay"}))
        << "pass " << i / 5;
    EXPECT_EQ(closedCalls[i + 3].handle, app_.cursor.handle);
    EXPECT_EQ(closedCalls[i + 4].handle, app_.target.handle);
  }
  EXPECT_FALSE(overlayNamed("VimraCursor").visible);
  EXPECT_FALSE(overlayNamed("VimraTarget").visible);
  EXPECT_EQ(run_.lastConnectAttempt, kStartNs);

  sim().setDashboardOpen(true);
  mark = sim().trace().size();
  const Output opened = captureOutput([&] { runPass(app_, run_); });
  EXPECT_EQ(opened.out, kRetryLine) << "the first full pass retries at once";
  EXPECT_EQ(methodNames(callsFrom(mark)),
            (std::vector<std::string>{
                "PollNextOverlayEvent", "IsTrackedDeviceConnected", "IsDashboardVisible",
                "ShowOverlay", "ShowOverlay", "GetDeviceToAbsoluteTrackingPose",
                "SetOverlayTransformAbsolute", "SetOverlayAlpha", "SetOverlayAlpha"}));
  EXPECT_TRUE(overlayNamed("VimraCursor").visible);
  EXPECT_TRUE(overlayNamed("VimraTarget").visible);
}

TEST_F(RunLoopTest, WithoutTheDashboardRuleNothingIsShownOrHidden) {
  app_.dashboardOnly = false;
  setUpQuietly();
  sim().setDashboardOpen(false);
  const std::size_t mark = sim().trace().size();
  runPass(app_, run_);
  EXPECT_EQ(
      methodNames(callsFrom(mark)),
      (std::vector<std::string>{"PollNextOverlayEvent", "IsTrackedDeviceConnected",
                                "GetDeviceToAbsoluteTrackingPose", "SetOverlayTransformAbsolute",
                                "SetOverlayAlpha", "SetOverlayAlpha"}));
  EXPECT_TRUE(overlayNamed("VimraCursor").visible);
}

// ---- The gaze-link retry ----

// Passes come every 16 ms of virtual time, so a retry due at 5 s falls on the pass at 5008 ms.
TEST_F(RunLoopTest, TheGazeLinkIsRetriedEveryFiveSecondsOfFullPasses) {
  struct Case {
    const char* name;
    std::int64_t closedFromMs;  // dashboard closed in [from, until)
    std::int64_t closedUntilMs;
    std::int64_t producerAtMs;  // -1: never
    std::vector<std::int64_t> retriesMs;
    std::string out;
    std::int64_t firstCursorMs;  // -1: never placed
  };
  const Case cases[] = {
      {"producer at 12 s",
       0,
       0,
       12'000,
       {5'008, 10'016, 15'024},
       std::string(kRetryLine) + kRetryLine + kRetryLine + kOpenedLine,
       15'024},
      {"dashboard closed 3-9 s",
       3'000,
       9'000,
       -1,
       {9'008, 14'016},
       std::string(kRetryLine) + kRetryLine,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    producer_.reset();
    GazeOverlayApp app;
    RunState run;
    ASSERT_TRUE(setUpRun(app, run));
    ASSERT_EQ(run.lastConnectAttempt, kStartNs);

    virtual_clock::setSleepHook([&](std::int64_t nowNs) {
      const std::int64_t atMs = (nowNs - kStartNs) / kMsNs;
      sim().setDashboardOpen(!(atMs >= c.closedFromMs && atMs < c.closedUntilMs));
      if (c.producerAtMs >= 0 && atMs >= c.producerAtMs && !producer_) startProducer();
    });
    std::vector<std::int64_t> retriesMs;
    const Output output = captureOutput([&] {
      while (virtual_clock::nowNs() < kStartNs + 15'100 * kMsNs) {
        const std::int64_t before = run.lastConnectAttempt;
        ASSERT_EQ(runPass(app, run), PassOutcome::kContinue);
        if (run.lastConnectAttempt != before) {
          retriesMs.push_back((run.lastConnectAttempt - kStartNs) / kMsNs);
        }
      }
    });
    virtual_clock::setSleepHook(nullptr);
    EXPECT_EQ(retriesMs, c.retriesMs);
    EXPECT_EQ(output.out, c.out);
    EXPECT_EQ(output.err, "");

    const std::vector<sim::Call> transforms = callsOf(sim().trace(), "SetOverlayTransformAbsolute");
    std::int64_t firstCursorMs = -1;
    for (const sim::Call& call : transforms) {
      if (call.handle == app.cursor.handle) {
        firstCursorMs = call.timeNs / kMsNs;
        break;
      }
    }
    EXPECT_EQ(firstCursorMs, c.firstCursorMs) << "the link is read in the pass that opens it";
    disconnectGazeLink(app);
    vr::VR_Shutdown();
  }
}

// A producer that restarts makes a new block under the name: the pass of the 5 s check opens it
// and puts the cursor along its direction. A block shrunk to nothing under a read costs that pass
// its cursor; the next pass lets the block go, and the run goes on.
TEST_F(RunLoopTest, TheLoopFollowsAProducerThatRestartsOrShrinksItsBlock) {
  struct Case {
    const char* name;
    bool restart;  // otherwise the block shrinks to 0 bytes
    std::vector<std::int64_t> retriesMs;
    std::string out;
    std::int64_t lastOldCursorMs;   // the last pass that puts the cursor along (0, 0, -1)
    std::int64_t firstNewCursorMs;  // the first along (1, 0, 0); -1: none
  };
  const Case cases[] = {
      {"restarted at 1 s", true, {5'008}, std::string(kRetryLine) + kOpenedLine, 4'992, 5'008},
      {"shrunk to 0 at 1 s", false, {1'024}, kRetryLine, 992, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GazeOverlayApp app;
    RunState run;
    restartLinked(app, run);

    virtual_clock::setSleepHook([&](std::int64_t nowNs) {
      if (nowNs - kStartNs < 1'000 * kMsNs || nowNs - kStartNs >= 1'016 * kMsNs) return;
      if (c.restart) {
        producer_.reset();
        startProducer({1.0f, 0.0f, 0.0f});
        return;
      }
      const int fd = shm_open("/EyeTrackingMemmapData", O_RDWR | O_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(ftruncate(fd, 0), 0);
      close(fd);
    });
    std::vector<std::int64_t> retriesMs;
    std::int64_t lastOldCursorMs = -1;
    std::int64_t firstNewCursorMs = -1;
    const Output output = captureOutput([&] {
      while (virtual_clock::nowNs() < kStartNs + 5'100 * kMsNs) {
        const std::int64_t stamp = run.lastConnectAttempt;
        const std::size_t movesBefore = cursorMovesOf(app);
        ASSERT_EQ(runPass(app, run), PassOutcome::kContinue);
        const std::int64_t atMs = (virtual_clock::nowNs() - kStartNs) / kMsNs;
        if (run.lastConnectAttempt != stamp) retriesMs.push_back(atMs);
        if (cursorMovesOf(app) == movesBefore) continue;
        // The head stays at (0, 1.7, 0) facing -Z, so the cursor sits 1 m along the gaze.
        const vr::HmdMatrix34_t& m = overlayNamed("VimraCursor").transform;
        if (std::fabs(m.m[0][3]) < 1e-5f && std::fabs(m.m[2][3] + 1.0f) < 1e-5f) {
          lastOldCursorMs = atMs;
        } else if (std::fabs(m.m[0][3] - 1.0f) < 1e-5f && std::fabs(m.m[2][3]) < 1e-5f) {
          if (firstNewCursorMs < 0) firstNewCursorMs = atMs;
        } else {
          ADD_FAILURE() << "cursor at " << matrixText(m) << " in the pass at " << atMs << " ms";
        }
      }
    });
    virtual_clock::setSleepHook(nullptr);
    EXPECT_EQ(retriesMs, c.retriesMs);
    EXPECT_EQ(output.out, c.out);
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(lastOldCursorMs, c.lastOldCursorMs);
    EXPECT_EQ(firstNewCursorMs, c.firstNewCursorMs);
    disconnectGazeLink(app);
    vr::VR_Shutdown();
  }
}

// A pipe whose reader never reads, full to the last byte, as a launcher that keeps the program's
// output and never drains it leaves it.
struct FullPipe {
  int readFd = -1;
  int writeFd = -1;
  FullPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    readFd = fds[0];
    writeFd = fds[1];
    fcntl(writeFd, F_SETPIPE_SZ, 4096);
    fcntl(readFd, F_SETFL, O_NONBLOCK);
    fcntl(writeFd, F_SETFL, O_NONBLOCK);
    const char byte = 'x';
    while (write(writeFd, &byte, 1) == 1) {
    }
    fcntl(writeFd, F_SETFL, 0);  // the writer's end blocks again, as a launcher's pipe does
  }
  ~FullPipe() {
    if (readFd >= 0) close(readFd);
    if (writeFd >= 0) close(writeFd);
  }
  // Everything in the pipe now.
  std::string drain() const {
    std::string all;
    char buffer[4096];
    for (ssize_t n = 0; (n = read(readFd, buffer, sizeof buffer)) > 0;) {
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }
};

// One standard descriptor moved onto another file for a while, and back.
class MovedDescriptor {
 public:
  MovedDescriptor(int fd, int onto) : fd_(fd), saved_(dup(fd)) { dup2(onto, fd); }
  ~MovedDescriptor() {
    dup2(saved_, fd_);
    close(saved_);
  }
  MovedDescriptor(const MovedDescriptor&) = delete;
  MovedDescriptor& operator=(const MovedDescriptor&) = delete;

 private:
  int fd_;
  int saved_;
};

// With both standard streams full pipes nobody reads, the passes go on at their period, each
// refused transform still tries its line, and once a reader drains the pipes the next line on
// each stream says how many were dropped. Nothing may be asserted while the streams are full:
// a failure's message would wait on the full pipe too.
TEST_F(RunLoopTest, LinesThatFullPipesCannotTakeAreDroppedCountedAndThePassesGoOn) {
  setUpQuietly();
  sim().addOverlayFault(refusal("SetOverlayTransformAbsolute"));
  const FullPipe out;
  const FullPipe err;
  ASSERT_GE(out.writeFd, 0);
  ASSERT_GE(err.writeFd, 0);
  constexpr std::int64_t kFullMs = 12'000;
  std::uint64_t passes = 0;
  std::int64_t lastPassMs = 0;
  std::string outAfter;
  std::string errAfter;
  std::fflush(nullptr);
  {
    const MovedDescriptor movedOut(STDOUT_FILENO, out.writeFd);
    const MovedDescriptor movedErr(STDERR_FILENO, err.writeFd);
    const std::int64_t startNs = virtual_clock::nowNs();
    while (virtual_clock::nowNs() - startNs < kFullMs * kMsNs &&
           runPass(app_, run_) == PassOutcome::kContinue) {
      ++passes;
      lastPassMs = (virtual_clock::nowNs() - startNs) / kMsNs;
    }
    out.drain();
    err.drain();
    // A retry is due at the next pass: one line on each stream.
    run_.lastConnectAttempt = virtual_clock::nowNs() - kGazeRetryIntervalNs;
    runPass(app_, run_);
    outAfter = out.drain();
    errAfter = err.drain();
  }
  EXPECT_EQ(passes, static_cast<std::uint64_t>(kFullMs / 16));
  EXPECT_EQ(lastPassMs, kFullMs);
  // Two retries fell due while standard output was full, at 5 s and 10 s after set-up.
  EXPECT_EQ(outAfter, "(2 lines before this one were dropped: the stream was full)\n" +
                          std::string(kRetryLine));
  EXPECT_EQ(errAfter, "(" + std::to_string(passes) +
                          " lines before this one were dropped: the stream was full)\n"
                          "Error setting overlay transform: VROverlayError_RequestFailed\n");
}

// A producer that dies (or is stopped) without withdrawing its sample: with the freshness mark the
// cursor stops within the limit of its last write, whether its time or its counter gives it
// away; without the mark the last direction is used for as long as the block is held, as ever.
TEST_F(RunLoopTest, ACursorStopsWithinTheLimitOfAMarkedProducersLastSample) {
  struct Case {
    const char* name;
    bool marked;
    bool timeGoesOn;  // the producer is hung but keeps stamping the time, its counter stood still
    std::int64_t cursorAfterLastWriteMs;  // -1: until the end of the run
  };
  const Case cases[] = {
      {"killed, marked", true, false, 496},
      {"hung, marked, time still written", true, true, 496},
      {"killed, no mark", false, false, -1},
  };
  constexpr std::int64_t kLastWriteMs = 1'000;
  constexpr std::int64_t kRunMs = 3'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GazeOverlayApp app;
    RunState run;
    restartLinked(app, run);

    std::uint64_t counter = 0;
    std::int64_t lastWriteMs = -1;
    virtual_clock::setSleepHook([&](std::int64_t nowNs) {
      const std::int64_t atMs = (nowNs - kStartNs) / kMsNs;
      const bool alive = atMs <= kLastWriteMs;
      if (!c.marked) {
        if (alive) lastWriteMs = atMs;
        return;
      }
      if (alive) {
        ++counter;
        lastWriteMs = atMs;
      }
      if (alive || c.timeGoesOn) producer_->writeMark(GAZE_BLOCK_MARK_MAGIC, counter, nowNs);
    });
    std::int64_t lastCursorMs = -1;
    std::size_t cursorMoves = 0;
    captureOutput([&] {
      while (virtual_clock::nowNs() < kStartNs + kRunMs * kMsNs) {
        ASSERT_EQ(runPass(app, run), PassOutcome::kContinue);
        const std::size_t moves = cursorMovesOf(app);
        if (moves != cursorMoves) lastCursorMs = (virtual_clock::nowNs() - kStartNs) / kMsNs;
        cursorMoves = moves;
      }
    });
    virtual_clock::setSleepHook(nullptr);
    if (c.cursorAfterLastWriteMs < 0) {
      EXPECT_GT(lastCursorMs, kRunMs - 20);
    } else {
      EXPECT_EQ(lastCursorMs - lastWriteMs, c.cursorAfterLastWriteMs);
    }
    disconnectGazeLink(app);
    vr::VR_Shutdown();
  }
}

// The retry of a pass comes after its target and fade and before its cursor: with a clock that
// moves on at every runtime call, its stamp falls between the last alpha and the cursor's place.
TEST_F(RunLoopTest, TheRetryComesBetweenTheFadeAndTheCursor) {
  sim().setTimeSource(&tickingNowNs);
  setUpQuietly();
  startProducer();
  virtual_clock::advance(5 * kSecondNs);
  const std::size_t mark = sim().trace().size();
  const Output output = captureOutput([&] { runPass(app_, run_); });
  EXPECT_EQ(output.out, std::string(kRetryLine) + kOpenedLine);

  const std::int64_t originNs = virtual_clock::nowNs() - sim().nowNs();
  const std::vector<sim::Call> calls = callsFrom(mark);
  const std::vector<sim::Call> alphas = callsOf(calls, "SetOverlayAlpha");
  const std::vector<sim::Call> transforms = callsOf(calls, "SetOverlayTransformAbsolute");
  ASSERT_EQ(alphas.size(), 2u);
  ASSERT_EQ(transforms.size(), 2u);
  EXPECT_EQ(transforms[1].handle, app_.cursor.handle);
  EXPECT_GE(run_.lastConnectAttempt, originNs + alphas[1].timeNs);
  EXPECT_LT(run_.lastConnectAttempt, originNs + transforms[1].timeNs);
}

// Without a valid pose nothing moves and no alpha changes, but the retry still runs; the first
// valid pose moves everything again.
TEST_F(RunLoopTest, AnInvalidPoseMovesNothingButTheRetryRuns) {
  sim().setPoseValid(false);
  setUpQuietly();
  virtual_clock::setSleepHook([&](std::int64_t nowNs) {
    if (nowNs >= kStartNs + kSecondNs && !producer_) startProducer({0.0f, 0.2f, -1.0f});
  });
  const std::size_t mark = sim().trace().size();
  const Output output = captureOutput(
      [&] { passWhile([&] { return virtual_clock::nowNs() < kStartNs + 5'100 * kMsNs; }); });
  EXPECT_EQ(output.out, std::string(kRetryLine) + kOpenedLine);
  ASSERT_NE(app_.gazeBlock.view, nullptr);
  std::vector<sim::Call> calls = callsFrom(mark);
  EXPECT_TRUE(callsOf(calls, "SetOverlayTransformAbsolute").empty());
  EXPECT_TRUE(callsOf(calls, "SetOverlayAlpha").empty());
  EXPECT_FALSE(overlayNamed("VimraCursor").hasTransform);
  EXPECT_EQ(overlayNamed("VimraTarget").alpha, 1.0f);

  sim().setPoseValid(true);
  const std::size_t validMark = sim().trace().size();
  runPass(app_, run_);
  calls = callsFrom(validMark);
  const std::vector<sim::Call> transforms = callsOf(calls, "SetOverlayTransformAbsolute");
  ASSERT_EQ(transforms.size(), 2u);
  EXPECT_EQ(transforms[0].handle, app_.target.handle);
  EXPECT_EQ(transforms[1].handle, app_.cursor.handle);
  EXPECT_EQ(callsOf(calls, "SetOverlayAlpha").size(), 2u);
}

// A head pose marked valid whose numbers the placement math cannot carry: a NaN or an infinity in
// the rotation or the position, or rotation entries whose squares overflow.
struct BadPose {
  const char* name;
  int row;
  int column;  // 3: the position
  float value;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const BadPose kBadPoses[] = {
    {"NaN in the rotation", 0, 0, kNaN},   {"+Inf in the rotation", 1, 2, kInf},
    {"-Inf in the rotation", 2, 1, -kInf}, {"NaN in the position", 0, 3, kNaN},
    {"+Inf in the position", 1, 3, kInf},  {"-Inf in the position", 2, 3, -kInf},
    {"huge finite forward", 1, 2, 3e38f},  // its square overflows; alone it looks like a pitch
    {"huge finite row", 0, 1, -3e38f},
};

// The level head the tests start from, as a matrix with one entry replaced.
sim::HeadMotion headWith(const BadPose& bad) {
  sim::HeadMotion motion;
  motion.mode = sim::HeadMode::kMatrix;
  motion.matrix = {{{1.0f, 0.0f, 0.0f, 0.1f}, {0.0f, 1.0f, 0.0f, 1.6f}, {0.0f, 0.0f, 1.0f, 0.2f}}};
  motion.matrix.m[bad.row][bad.column] = bad.value;
  return motion;
}

// Such a pose counts as not valid for the pass: nothing moves and no alpha changes, while the
// retry still runs (and the link it opens is read, but its sample dropped). The next good pose
// moves everything again.
TEST_F(RunLoopTest, APoseThatHoldsNoUsableNumbersMovesNothingButTheRetryRuns) {
  for (const BadPose& bad : kBadPoses) {
    SCOPED_TRACE(bad.name);
    restart();
    producer_.reset();
    sim().setHeadMotion(fixedHead({0.0f, 1.7f, 0.0f}, 20.0f, 30.0f));
    GazeOverlayApp app;
    RunState run;
    captureOutput([&] { ASSERT_TRUE(setUpRun(app, run)); });
    runPass(app, run);
    const vr::HmdMatrix34_t targetBefore = overlayNamed("VimraTarget").transform;
    const float alphaBefore = overlayNamed("VimraTarget").alpha;
    ASSERT_EQ(alphaBefore, 0.4f);

    startProducer({0.2f, 0.1f, -1.0f});
    sim().setHeadMotion(headWith(bad));
    virtual_clock::advance(5 * kSecondNs);
    const std::size_t mark = sim().trace().size();
    const Output output = captureOutput([&] { runPass(app, run); });
    EXPECT_EQ(output.out, std::string(kRetryLine) + kOpenedLine);
    EXPECT_EQ(output.err, "");
    const std::vector<sim::Call> calls = callsFrom(mark);
    EXPECT_TRUE(callsOf(calls, "SetOverlayTransformAbsolute").empty());
    EXPECT_TRUE(callsOf(calls, "SetOverlayAlpha").empty());
    expectSameMatrix(overlayNamed("VimraTarget").transform, targetBefore);
    EXPECT_FALSE(overlayNamed("VimraCursor").hasTransform);
    EXPECT_EQ(overlayNamed("VimraCursor").alpha, alphaBefore);

    sim().setHeadMotion(fixedHead({0.0f, 1.7f, 0.0f}, 20.0f, 30.0f));
    const std::size_t goodMark = sim().trace().size();
    runPass(app, run);
    EXPECT_EQ(callsOf(callsFrom(goodMark), "SetOverlayTransformAbsolute").size(), 2u);
    EXPECT_TRUE(overlayNamed("VimraCursor").hasTransform);
    disconnectGazeLink(app);
    vr::VR_Shutdown();
  }
}

// At start-up such a pose counts as not valid too: the target takes its default place.
TEST_F(RunLoopTest, AStartPoseThatHoldsNoUsableNumbersGivesTheDefaultPlacement) {
  for (const BadPose& bad : kBadPoses) {
    SCOPED_TRACE(bad.name);
    restart();
    sim().setHeadMotion(headWith(bad));
    GazeOverlayApp app;
    RunState run;
    const Output output = captureOutput([&] { ASSERT_TRUE(setUpRun(app, run)); });
    EXPECT_EQ(output.err, "");
    expectSameMatrix(overlayNamed("VimraTarget").transform, lookAt(defaultTargetPlacement()));
    vr::VR_Shutdown();
  }
}

TEST_F(RunLoopTest, AnInvalidSampleLeavesTheCursorWhereItWas) {
  startProducer({0.0f, 0.0f, -1.0f});
  setUpQuietly();
  runPass(app_, run_);
  const vr::HmdMatrix34_t placed = overlayNamed("VimraCursor").transform;
  producer_->write({1.0f, 0.0f, 0.0f}, 0);
  sim().setHeadMotion(fixedHead({0.0f, 1.7f, 0.0f}, 45.0f, 25.0f));
  const std::size_t mark = sim().trace().size();
  runPass(app_, run_);
  const std::vector<sim::Call> transforms = callsOf(callsFrom(mark), "SetOverlayTransformAbsolute");
  ASSERT_EQ(transforms.size(), 1u) << "the target still follows the head";
  EXPECT_EQ(transforms[0].handle, app_.target.handle);
  expectSameMatrix(overlayNamed("VimraCursor").transform, placed);
}

// ---- Ways out ----

TEST_F(RunLoopTest, TheQuitEventEndsTheRunWithNothingReleased) {
  startProducer();
  setUpQuietly();
  for (std::uint32_t type : {100u, 200u, 700u, 300u}) sim().pushEvent(type, 0);
  const std::size_t mark = sim().trace().size();
  PassOutcome outcome = PassOutcome::kContinue;
  const Output output = captureOutput([&] { outcome = runPass(app_, run_); });
  EXPECT_EQ(outcome, PassOutcome::kQuit);
  EXPECT_EQ(output.err, "");
  const std::vector<sim::Call> calls = callsFrom(mark);
  ASSERT_EQ(methodNames(calls),
            (std::vector<std::string>{"PollNextOverlayEvent", "PollNextOverlayEvent",
                                      "PollNextOverlayEvent"}));
  EXPECT_EQ(calls[2].result, "700");
  EXPECT_TRUE(sim().connected());
  EXPECT_EQ(sim().overlays().size(), 2u);
  EXPECT_NE(app_.vrSystem, nullptr);
  EXPECT_NE(app_.gazeBlock.view, nullptr);
  // The event behind the quit is still queued.
  vr::VREvent_t event{};
  ASSERT_TRUE(overlayInterface()->PollNextOverlayEvent(app_.cursor.handle, &event, sizeof event));
  EXPECT_EQ(event.eventType, 300u);
}

TEST_F(RunLoopTest, ALostHeadsetEndsTheRunAndReleasesEverything) {
  startProducer();
  setUpQuietly();
  sim().setHeadsetConnected(false);
  const std::size_t mark = sim().trace().size();
  PassOutcome outcome = PassOutcome::kContinue;
  const Output output = captureOutput([&] { outcome = runPass(app_, run_); });
  EXPECT_EQ(outcome, PassOutcome::kHeadsetLost);
  EXPECT_EQ(output.err, "VR system disconnected\n");
  EXPECT_EQ(
      methodNames(callsFrom(mark), true),
      (std::vector<std::string>{"PollNextOverlayEvent", "IsTrackedDeviceConnected", "HideOverlay",
                                "DestroyOverlay", "HideOverlay", "DestroyOverlay", "Cleanup"}));
  EXPECT_EQ(app_.vrSystem, nullptr);
  EXPECT_EQ(app_.gazeBlock.view, nullptr);
  EXPECT_FALSE(sim().connected());
}

// runApp itself returns on either way out, and on no other.
TEST_F(RunLoopTest, RunAppReturnsOnlyOnQuitOrHeadsetLoss) {
  struct Case {
    const char* name;
    bool quit;  // else the headset goes away
    std::string err;
    bool connectedAfter;
  };
  const Case cases[] = {
      {"quit event", true, "", true},
      {"headset lost", false, "VR system disconnected\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    virtual_clock::setSleepHook([&](std::int64_t nowNs) {
      if (nowNs < kStartNs + 2 * kSecondNs) return;
      if (c.quit) {
        sim().pushEvent(vr::VREvent_Quit, 0);
      } else {
        sim().setHeadsetConnected(false);
      }
    });
    GazeOverlayApp app;
    const Output output = captureOutput([&] { runApp(app); });
    virtual_clock::setSleepHook(nullptr);
    EXPECT_EQ(output.err, c.err);
    EXPECT_EQ(output.out, "") << "no retry line before 5 s";
    EXPECT_EQ(sim().connected(), c.connectedAfter);
    EXPECT_GE(virtual_clock::nowNs(), kStartNs + 2 * kSecondNs);
    EXPECT_LT(virtual_clock::nowNs(), kStartNs + 2 * kSecondNs + 20 * kMsNs);
    if (c.connectedAfter) vr::VR_Shutdown();
  }
}

// Without the loop's overlay interface no event is read, the dashboard rule is not applied and no
// alpha is set; the placements go through their own access and still happen.
TEST_F(RunLoopTest, WithoutTheLoopsOverlayInterfaceOnlyPlacementsHappen) {
  startProducer({0.1f, 0.0f, -1.0f});
  sim().setHeadMotion(fixedHead({0.0f, 1.7f, 0.0f}, 0.0f, 30.0f));
  setUpQuietly();
  run_.loopOverlay = nullptr;
  sim().setDashboardOpen(false);
  sim().pushEvent(vr::VREvent_Quit, 0);
  const std::size_t mark = sim().trace().size();
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_EQ(runPass(app_, run_), PassOutcome::kContinue) << "the quit event goes unseen";
  }
  const std::vector<std::string> onePass = {
      "IsTrackedDeviceConnected", "GetDeviceToAbsoluteTrackingPose", "SetOverlayTransformAbsolute",
      "SetOverlayTransformAbsolute"};
  std::vector<std::string> threePasses;
  for (int pass = 0; pass < 3; ++pass) {
    threePasses.insert(threePasses.end(), onePass.begin(), onePass.end());
  }
  EXPECT_EQ(methodNames(callsFrom(mark)), threePasses);
  for (const char* key : {"VimraCursor", "VimraTarget"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(overlayNamed(key).alpha, 1.0f);
    EXPECT_TRUE(overlayNamed(key).visible);
    EXPECT_TRUE(overlayNamed(key).hasTransform);
  }
}

}  // namespace
