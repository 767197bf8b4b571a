// initVr, shutdownApp and the overlay interface accessor, through the real client library and the
// stand-in runtime in process.
#include "app/shutdown_app.h"
#include "vr/vr_lifetime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gaze/gaze_link.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/virtual_clock.h"
#include "vr/vr_runtime.h"

namespace {

using sim_test::callsOf;
using sim_test::methodNames;
using sim_test::SimTest;
using Names = std::vector<std::string>;

// Drives initVr, shutdownApp and overlayInterface against the simulated runtime, then compares
// standard error, the record and the runtime's call trace with what is expected. Two tables carry
// most of the work: one stops initVr at successive points and checks what it leaves set, the other
// shuts down from such states and checks the calls made. Faults have to be set before the call
// they are meant to disturb. The remaining tests cover call order, the release of the gaze link
// before the runtime is told, and how the accessor caches its pointer.
class VrLifetimeTest : public SimTest {
 protected:
  // initVr with standard error captured.
  bool initCapturing(GazeOverlayApp& app, std::string& err) {
    // GoogleTest allows one stderr capture at a time, so it is closed again before returning and
    // the caller can assert freely.
    testing::internal::CaptureStderr();
    const bool result = initVr(app);
    err = testing::internal::GetCapturedStderr();
    return result;
  }

  // Keys come in the order the simulator lists its overlays, so comparisons with this list check
  // order as well as presence.
  Names overlayKeys() {
    Names keys;
    for (const sim::OverlayState& overlay : sim().overlays()) keys.push_back(overlay.key);
    return keys;
  }
};

// Naming both method and key confines the refusal to one overlay: with "VimraTarget" refused, the
// cursor is still created.
sim::OverlayFault refuseCreate(const char* key, vr::EVROverlayError error) {
  sim::OverlayFault fault;
  fault.method = "CreateOverlay";
  fault.key = key;
  fault.error = error;
  return fault;
}

// What initVr leaves set: the record's vrSystem and handles, and the runtime's connection.
enum Left : unsigned {
  // Separate bits, so a row can combine them: kSystem | kCursor | kConnected is 1 + 2 + 8 = 11, a
  // stop after the cursor but before the target.
  kNothing = 0,
  kSystem = 1,
  kCursor = 2,
  kTarget = 4,
  kConnected = 8,
};

// What initVr leaves behind, by where it stops.
struct InitCase {
  const char* name;
  // Runs before initVr, so it may set runtime faults or change the keys in the record that initVr
  // is about to read.
  std::function<void(sim::SimControl&, GazeOverlayApp&)> arrange;
  // Compared whole, so an empty string demands that initVr writes nothing.
  std::string line;  // all of standard error
  bool result;
  // A missing bit is checked too: it requires a null vrSystem, a zero handle or a closed
  // connection.
  unsigned left;  // Left bits
  Names overlaysLeft;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InitCase; failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

// Rows run from the earliest stop to full success. Two of them need no fault, just a changed key:
// 128 characters is refused as too long, and a target key equal to the cursor's is refused as in
// use, with the cursor already created.
const InitCase kInitCases[] = {
    {"InitError",
     [](sim::SimControl& s, GazeOverlayApp&) {
       sim::InitFaults faults;
       faults.initError = vr::VRInitError_Init_HmdNotFound;
       s.setInitFaults(faults);
     },
     "Unable to init VR runtime: Hmd Not Found (108) (the VR runtime must be installed and "
     "started)\n",
     false,
     kNothing,
     {}},
    {"SystemInterfaceVersionNotOffered",
     [](sim::SimControl& s, GazeOverlayApp&) {
       sim::InitFaults faults;
       // Here the init itself fails and no connection remains, unlike handOutSystem below, where
       // init succeeds but the system pointer is null.
       faults.offerSystem = false;
       s.setInitFaults(faults);
     },
     "Unable to init VR runtime: Interface Not Found (105) (the VR runtime is older than this "
     "program needs: update it)\n",
     false,
     kNothing,
     {}},
    {"NoOverlayInterface",
     [](sim::SimControl& s, GazeOverlayApp&) {
       sim::InitFaults faults;
       // initVr returns false yet leaves the connection open and vrSystem set; ending them is left
       // to shutdownApp.
       faults.handOutOverlay = false;
       s.setInitFaults(faults);
     },
     "Could not get overlay interface\n",
     false,
     kSystem | kConnected,
     {}},
    {"CursorRefused",
     [](sim::SimControl& s, GazeOverlayApp&) {
       s.addOverlayFault(refuseCreate("VimraCursor", vr::VROverlayError_PermissionDenied));
     },
     "Failed to create overlay: VROverlayError_PermissionDenied\n",
     false,
     kSystem | kConnected,
     {}},
    {"CursorKeyTooLong",
     [](sim::SimControl&, GazeOverlayApp& app) { app.cursor.key = std::string(128, 'k'); },
     "Failed to create overlay: VROverlayError_KeyTooLong\n",
     false,
     kSystem | kConnected,
     {}},
    {"TargetRefused",
     [](sim::SimControl& s, GazeOverlayApp&) {
       // The cursor made just before is not rolled back: its handle and its overlay both stay.
       s.addOverlayFault(refuseCreate("VimraTarget", vr::VROverlayError_RequestFailed));
     },
     "Failed to create target overlay: VROverlayError_RequestFailed\n",
     false,
     kSystem | kCursor | kConnected,
     {"VimraCursor"}},
    {"TargetKeySameAsCursor",
     [](sim::SimControl&, GazeOverlayApp& app) { app.target.key = app.cursor.key; },
     "Failed to create target overlay: VROverlayError_KeyInUse\n",
     false,
     kSystem | kCursor | kConnected,
     {"VimraCursor"}},
    {"NoSystemInterface",
     [](sim::SimControl& s, GazeOverlayApp&) {
       sim::InitFaults faults;
       // A null system interface does not stop initVr: both overlays are created and the result is
       // true, with kSystem the one bit missing.
       faults.handOutSystem = false;
       s.setInitFaults(faults);
     },
     "",
     true,
     kCursor | kTarget | kConnected,
     {"VimraCursor", "VimraTarget"}},
    {"Connected",
     [](sim::SimControl&, GazeOverlayApp&) {},
     "",
     true,
     kSystem | kCursor | kTarget | kConnected,
     {"VimraCursor", "VimraTarget"}},
};

class InitVrCaseTest : public VrLifetimeTest, public testing::WithParamInterface<InitCase> {};

TEST_P(InitVrCaseTest, WritesItsLineAndLeavesTheRecordAsItStopped) {
  const InitCase& c = GetParam();
  GazeOverlayApp app;
  // A fresh record holds the default keys, which the arrangement may replace before initVr uses
  // them.
  c.arrange(sim(), app);
  std::string err;
  EXPECT_EQ(initCapturing(app, err), c.result);
  EXPECT_EQ(err, c.line);
  EXPECT_EQ(app.vrSystem != nullptr, (c.left & kSystem) != 0);
  if ((c.left & kSystem) != 0) {
    // Pointer identity: the record must hold the client library's current system interface, not
    // merely something non-null.
    EXPECT_EQ(app.vrSystem, vr::VRSystem());
  }
  EXPECT_EQ(app.cursor.handle != 0, (c.left & kCursor) != 0);
  EXPECT_EQ(app.target.handle != 0, (c.left & kTarget) != 0);
  EXPECT_EQ(sim().connected(), (c.left & kConnected) != 0);
  EXPECT_EQ(overlayKeys(), c.overlaysLeft);
  // The runtime's handles are the ones the record holds.
  for (const sim::OverlayState& overlay : sim().overlays()) {
    // When both slots share a key, the cursor is matched first, which is right because the target
    // was then refused and has no overlay.
    const OverlaySlot& slot = overlay.key == app.cursor.key ? app.cursor : app.target;
    EXPECT_EQ(overlay.handle, slot.handle) << overlay.key;
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, InitVrCaseTest, testing::ValuesIn(kInitCases),
                         [](const testing::TestParamInfo<InitCase>& info) {
                           // Becomes the last part of the test's name, so case names must be
                           // unique and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST_F(VrLifetimeTest, StartsAsAnOverlayApplicationAndCreatesTheCursorFirst) {
  GazeOverlayApp app;
  ASSERT_TRUE(initVr(app));
  const auto init = callsOf(trace(), "Init");
  // Asserted rather than expected, since the next line indexes the result.
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].args, "VRApplication_Overlay, null");
  const auto created = callsOf(trace(), "CreateOverlay");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].args, R"("VimraCursor", "Vimra Cursor")");
  EXPECT_EQ(created[0].handle, app.cursor.handle);
  EXPECT_EQ(created[1].args, R"("VimraTarget", "Vimra Target")");
  EXPECT_EQ(created[1].handle, app.target.handle);
  // Nothing else is done to the overlays here, and nothing the runtime does not expect.
  EXPECT_EQ(methodNames(trace()), (Names{"CreateOverlay", "CreateOverlay"}));
  for (const sim::Call& call : trace()) EXPECT_FALSE(call.unexpected) << call.method;
}

// Non-default texts show that initVr passes on the record's fields and not fixed strings.
TEST_F(VrLifetimeTest, TakesKeysAndNamesFromTheRecord) {
  GazeOverlayApp app;
  app.cursor.key = "c.key";
  app.cursor.name = "Cursor Name";
  app.target.key = "t.key";
  app.target.name = "Target Name";
  ASSERT_TRUE(initVr(app));
  const auto created = callsOf(trace(), "CreateOverlay");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].args, R"("c.key", "Cursor Name")");
  EXPECT_EQ(created[1].args, R"("t.key", "Target Name")");
}

TEST_F(VrLifetimeTest, MissingSystemVersionEndsTheConnectionBeforeTheLine) {
  sim::InitFaults faults;
  // The client asks whether the system version is valid right after Init; a refusal makes it clean
  // up on its own, giving the three calls expected below.
  faults.offerSystem = false;
  sim().setInitFaults(faults);
  GazeOverlayApp app;
  std::string err;
  ASSERT_FALSE(initCapturing(app, err));
  // The runtime was left before the text was asked for, so the text is the client library's own.
  EXPECT_EQ(methodNames(trace(), true), (Names{"Init", "IsInterfaceVersionValid", "Cleanup"}));
}

// What shutdownApp calls, by what the run holds.
struct ShutdownCase {
  const char* name;
  std::function<void(sim::SimControl&)> beforeInit;
  // Runs once the overlays exist, so it can zero a handle or make later calls fail without
  // disturbing creation.
  std::function<void(sim::SimControl&, GazeOverlayApp&)> afterInit;
  Names calls;  // from shutdownApp alone, the client core's included; overlays by slot
  bool connectedAfter;
};

void PrintTo(const ShutdownCase& c, std::ostream* os) { *os << c.name; }

// Shared by the shutdown table and the test that asks for the interface again.
sim::InitFaults withoutOverlay() {
  sim::InitFaults faults;
  faults.handOutOverlay = false;
  return faults;
}

sim::InitFaults withoutSystem() {
  sim::InitFaults faults;
  faults.handOutSystem = false;
  return faults;
}

// An overlay is hidden before it is destroyed, and a slot whose handle is zero gets neither call.
// Cleanup comes last and depends on vrSystem: the row without a system interface expects no
// Cleanup and a connection that is still open.
const ShutdownCase kShutdownCases[] = {
    {"Everything",
     [](sim::SimControl&) {},
     [](sim::SimControl&, GazeOverlayApp&) {},
     {"HideOverlay cursor", "DestroyOverlay cursor", "HideOverlay target", "DestroyOverlay target",
      "Cleanup"},
     false},
    {"CursorHandleZero",
     [](sim::SimControl&) {},
     [](sim::SimControl&, GazeOverlayApp& app) { app.cursor.handle = 0; },
     {"HideOverlay target", "DestroyOverlay target", "Cleanup"},
     false},
    {"TargetNeverCreated",
     [](sim::SimControl& s) {
       s.addOverlayFault(refuseCreate("VimraTarget", vr::VROverlayError_RequestFailed));
     },
     [](sim::SimControl&, GazeOverlayApp&) {},
     {"HideOverlay cursor", "DestroyOverlay cursor", "Cleanup"},
     false},
    {"NeitherCreated",
     [](sim::SimControl& s) {
       // One fault is enough for both: initVr stops at the cursor and never tries the target, so
       // both handles stay zero.
       s.addOverlayFault(refuseCreate("VimraCursor", vr::VROverlayError_RequestFailed));
     },
     [](sim::SimControl&, GazeOverlayApp&) {},
     {"Cleanup"},
     false},
    // The accessor asks again for the interface it could not have, then the connection ends.
    {"NoOverlayInterface",
     [](sim::SimControl& s) { s.setInitFaults(withoutOverlay()); },
     [](sim::SimControl&, GazeOverlayApp&) {},
     {"GetGenericInterface", "Cleanup"},
     false},
    {"NoSystemInterface",
     [](sim::SimControl& s) { s.setInitFaults(withoutSystem()); },
     [](sim::SimControl&, GazeOverlayApp&) {},
     {"HideOverlay cursor", "DestroyOverlay cursor", "HideOverlay target", "DestroyOverlay target"},
     true},
    {"OverlayCallsRefused",
     [](sim::SimControl&) {},
     [](sim::SimControl& s, GazeOverlayApp&) {
       // With no method or key set, the fault hits overlay calls in general. The expected list is
       // still complete, so a refused HideOverlay must not keep DestroyOverlay or Cleanup from
       // being called.
       sim::OverlayFault all;
       all.error = vr::VROverlayError_RequestFailed;
       s.addOverlayFault(all);
     },
     {"HideOverlay cursor", "DestroyOverlay cursor", "HideOverlay target", "DestroyOverlay target",
      "Cleanup"},
     false},
};

class ShutdownCaseTest : public VrLifetimeTest, public testing::WithParamInterface<ShutdownCase> {};

TEST_P(ShutdownCaseTest, SkipsWhatIsAbsentAndWritesNothing) {
  const ShutdownCase& c = GetParam();
  GazeOverlayApp app;
  c.beforeInit(sim());
  std::string err;
  // The result is ignored because several cases make initVr fail on purpose; capturing keeps its
  // error line out of the check on shutdownApp.
  initCapturing(app, err);
  c.afterInit(sim(), app);
  // Copied after afterInit, so a handle zeroed there is also expected to be zero after the
  // shutdown.
  const auto cursor = app.cursor.handle;
  const auto target = app.target.handle;
  // Drops the calls made by initVr, leaving those of shutdownApp to compare.
  sim().clearTrace();

  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  shutdownApp(app);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  Names calls;
  for (const sim::Call& call : trace()) {
    const bool onOverlay = call.method == "HideOverlay" || call.method == "DestroyOverlay";
    // Handles differ from run to run, so calls are labelled by slot; "unknown" exposes a call on a
    // handle that belongs to neither.
    calls.push_back(!onOverlay              ? call.method
                    : call.handle == cursor ? call.method + " cursor"
                    : call.handle == target ? call.method + " target"
                                            : call.method + " unknown");
  }
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(app.vrSystem, nullptr);
  EXPECT_EQ(sim().connected(), c.connectedAfter);
  // The handles stay in the record.
  EXPECT_EQ(app.cursor.handle, cursor);
  EXPECT_EQ(app.target.handle, target);
}

INSTANTIATE_TEST_SUITE_P(Holding, ShutdownCaseTest, testing::ValuesIn(kShutdownCases),
                         [](const testing::TestParamInfo<ShutdownCase>& info) {
                           return std::string(info.param.name);
                         });

// The runtime reads its clock on every call it records: this clock counts those reads, and the
// ones made while the watched record still held its gaze link.
const GazeOverlayApp* gWatchedApp = nullptr;
// Must end above zero, or a count of no reads with the link held would prove nothing.
int gRuntimeReads = 0;
int gReadsWithLinkHeld = 0;

// Counts while a record is being watched and returns virtual time unchanged. Either a view or a
// mapping handle counts as held, so a half-released link is caught too.
std::int64_t watchingNowNs() {
  if (gWatchedApp != nullptr) {
    ++gRuntimeReads;
    if (gWatchedApp->gazeBlock.view != nullptr ||
        gWatchedApp->gazeBlock.handle != platform::kNoMapping) {
      ++gReadsWithLinkHeld;
    }
  }
  return virtual_clock::nowNs();
}

TEST_F(VrLifetimeTest, ShutdownReleasesAnOpenGazeLinkAndDestroysBothOverlays) {
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  // The time source is a plain function pointer, hence the counters and the watched record are
  // globals.
  sim().setTimeSource(&watchingNowNs);
  GazeOverlayApp app;
  ASSERT_TRUE(initVr(app));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(connectGazeLink(app));
  testing::internal::GetCapturedStdout();

  // Reset after connecting, so the counts cover shutdownApp alone.
  gRuntimeReads = 0;
  gReadsWithLinkHeld = 0;
  gWatchedApp = &app;
  testing::internal::CaptureStdout();
  shutdownApp(app);
  // Stops watching before the local record goes out of scope, as the runtime may read its clock
  // again later.
  gWatchedApp = nullptr;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The link goes first: it is already released when the runtime hears of the shutdown.
  EXPECT_GT(gRuntimeReads, 0);
  EXPECT_EQ(gReadsWithLinkHeld, 0);
  EXPECT_EQ(app.gazeBlock.view, nullptr);
  EXPECT_EQ(app.gazeBlock.handle, platform::kNoMapping);
  EXPECT_EQ(app.vrSystem, nullptr);
  EXPECT_TRUE(sim().overlays().empty());
  EXPECT_FALSE(sim().connected());
  const auto destroyed = callsOf(trace(), "DestroyOverlay");
  ASSERT_EQ(destroyed.size(), 2u);
  // A result of None shows that the connection was still open and the handle still valid when the
  // overlay was destroyed.
  EXPECT_EQ(destroyed[0].result, "VROverlayError_None");
  EXPECT_EQ(destroyed[1].result, "VROverlayError_None");
}

TEST_F(VrLifetimeTest, OverlayInterfaceFollowsTheConnection) {
  EXPECT_EQ(overlayInterface(), nullptr);

  GazeOverlayApp app;
  ASSERT_TRUE(initVr(app));
  vr::IVROverlay* first = overlayInterface();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(overlayInterface(), first);

  // A new token drops the cached pointer: a closed connection gives none.
  shutdownApp(app);
  EXPECT_EQ(overlayInterface(), nullptr);

  // Leaves just the second connection's requests, so the last fetch below cannot come from the
  // first one.
  sim().clearTrace();
  GazeOverlayApp again;
  ASSERT_TRUE(initVr(again));
  EXPECT_NE(overlayInterface(), nullptr);
  const auto fetched = callsOf(trace(), "GetGenericInterface");
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched.back().args, R"("IVROverlay_028")");
}

TEST_F(VrLifetimeTest, OverlayInterfaceAsksAgainAfterANull) {
  sim().setInitFaults(withoutOverlay());
  vr::EVRInitError error = vr::VRInitError_Unknown;
  // Connects directly because initVr would request the overlay interface itself and add to the
  // requests counted below.
  ASSERT_NE(vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr), nullptr);
  EXPECT_EQ(overlayInterface(), nullptr);
  EXPECT_EQ(overlayInterface(), nullptr);

  // Default faults offer the overlay interface again on the same connection, so success here means
  // the earlier null was not cached.
  sim().setInitFaults(sim::InitFaults{});
  EXPECT_NE(overlayInterface(), nullptr);
  // Two refused requests and the one that succeeded; none after it is cached.
  overlayInterface();
  Names asked;
  for (const sim::Call& call : callsOf(trace(), "GetGenericInterface")) {
    // Filtering by version string leaves out requests for other interfaces.
    if (call.args == R"("IVROverlay_028")") asked.push_back(call.result);
  }
  EXPECT_EQ(asked, (Names{"VRInitError_Init_InterfaceNotFound",
                          "VRInitError_Init_InterfaceNotFound", "VRInitError_None"}));
}

}  // namespace
