// The gaze link's calls into the shared-memory layer, seen through a recording stand-in that
// links in place of the real one: the order of the steps, and what each asks for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/gaze_block_layout.h"
#include "gaze/gaze_link.h"
#include "platform/shared_memory.h"
#include "tests/support/virtual_clock.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> gCalls;
bool gOpenSucceeds = true;
bool gMapSucceeds = true;
bool gStillCurrent = true;
bool gFaulted = false;
alignas(8) unsigned char gBlock[kGazeBlockBytes];

// Stand-in handle values: any that differ from kNoMapping.
#if defined(_WIN32)
const platform::MappingHandle kFakeHandle = reinterpret_cast<platform::MappingHandle>(0x1234);
#else
const platform::MappingHandle kFakeHandle = 1234;
#endif

// Connects with the success line kept off the test's output.
bool connectQuietly(GazeOverlayApp& app) {
  testing::internal::CaptureStdout();
  const bool connected = connectGazeLink(app);
  testing::internal::GetCapturedStdout();
  return connected;
}

void resetFake(bool openSucceeds, bool mapSucceeds) {
  gCalls.clear();
  gOpenSucceeds = openSucceeds;
  gMapSucceeds = mapSucceeds;
  gStillCurrent = true;
  gFaulted = false;
}

}  // namespace

namespace platform {

MappingHandle openMappingReadOnly(const char* name, BlockOwner* /*refusedOwner*/) {
  gCalls.push_back(std::string("open ") + name);
  return gOpenSucceeds ? kFakeHandle : kNoMapping;
}

const void* mapViewReadOnly(MappingHandle handle, std::size_t bytes) {
  gCalls.push_back(std::string(handle == kFakeHandle ? "map handle " : "map other ") +
                   std::to_string(bytes));
  return gMapSucceeds ? gBlock : nullptr;
}

void unmapView(const void* view, std::size_t bytes) {
  gCalls.push_back(std::string(view == gBlock ? "unmap view " : "unmap other ") +
                   std::to_string(bytes));
}

void closeMapping(MappingHandle handle) {
  gCalls.push_back(handle == kFakeHandle ? "close handle" : "close other");
}

bool mappingStillCurrent(MappingHandle handle, const char* name, std::size_t bytes) {
  gCalls.push_back(std::string(handle == kFakeHandle ? "check handle " : "check other ") + name +
                   " " + std::to_string(bytes));
  return gStillCurrent;
}

// Looked at in every pass with the link up; not recorded, so the calls show the system's work.
bool viewFaulted(const void* view) { return gFaulted && view == gBlock; }

// Asked only for the log's line about the block taken, which these tests keep no log for.
bool describeMappingOwner(MappingHandle /*handle*/, BlockOwner& /*owner*/) { return false; }

}  // namespace platform

namespace {

TEST(GazeLinkCalls, ConnectOpensTheNamedBlockThenMapsItsFirst64Bytes) {
  resetFake(true, true);
  GazeOverlayApp app;
  EXPECT_TRUE(connectQuietly(app));
  EXPECT_THAT(gCalls, ElementsAre("open EyeTrackingMemmapData", "map handle 64"));
  EXPECT_EQ(app.gazeBlock.handle, kFakeHandle);
  EXPECT_EQ(static_cast<const void*>(app.gazeBlock.view), gBlock);
}

TEST(GazeLinkCalls, AFailedStepReleasesWhatWasOpenedAndNothingElse) {
  struct Case {
    const char* what;
    bool openSucceeds;
    bool mapSucceeds;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"open fails", false, true, {"open EyeTrackingMemmapData"}},
      {"map fails", true, false, {"open EyeTrackingMemmapData", "map handle 64", "close handle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFake(c.openSucceeds, c.mapSucceeds);
    GazeOverlayApp app;
    EXPECT_FALSE(connectGazeLink(app));
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(app.gazeBlock.handle, platform::kNoMapping);
    EXPECT_EQ(app.gazeBlock.view, nullptr);
  }
}

TEST(GazeLinkCalls, ReleaseUnmapsTheViewBeforeClosingTheHandleAndOnlyOnce) {
  resetFake(true, true);
  GazeOverlayApp app;
  ASSERT_TRUE(connectQuietly(app));
  gCalls.clear();
  disconnectGazeLink(app);
  EXPECT_THAT(gCalls, ElementsAre("unmap view 64", "close handle"));
  EXPECT_EQ(app.gazeBlock.handle, platform::kNoMapping);
  EXPECT_EQ(app.gazeBlock.view, nullptr);
  gCalls.clear();
  disconnectGazeLink(app);
  EXPECT_THAT(gCalls, IsEmpty());
}

TEST(GazeLinkCalls, ConnectReleasesAHeldLinkBeforeOpening) {
  resetFake(true, true);
  GazeOverlayApp app;
  ASSERT_TRUE(connectQuietly(app));
  gCalls.clear();
  EXPECT_TRUE(connectQuietly(app));
  EXPECT_THAT(gCalls, ElementsAre("unmap view 64", "close handle", "open EyeTrackingMemmapData",
                                  "map handle 64"));
}

// The link counts as up only with both fields set; a record holding one of them is retried, and
// the retry releases that one first. One that holds both is only checked.
TEST(GazeLinkCalls, RetryRunsUnlessBothFieldsAreSet) {
  struct Case {
    const char* what;
    bool handleSet;
    bool viewSet;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"both set", true, true, {"check handle EyeTrackingMemmapData 64"}},
      {"only the handle",
       true,
       false,
       {"close handle", "open EyeTrackingMemmapData", "map handle 64"}},
      {"only the view",
       false,
       true,
       {"unmap view 64", "open EyeTrackingMemmapData", "map handle 64"}},
      {"neither", false, false, {"open EyeTrackingMemmapData", "map handle 64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFake(true, true);
    GazeOverlayApp app;
    app.gazeBlock.handle = c.handleSet ? kFakeHandle : platform::kNoMapping;
    app.gazeBlock.view = c.viewSet ? reinterpret_cast<const GazeBlock*>(gBlock) : nullptr;
    std::int64_t lastConnectAttempt = 0;
    virtual_clock::reset(kGazeRetryIntervalNs);
    testing::internal::CaptureStdout();
    retryGazeLink(app, lastConnectAttempt);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gCalls, c.calls);
  }
}

// While up, the retry checks the block on its 5 s schedule and drops one that is no longer the
// producer's; a view that faulted is dropped in the next pass, whenever that comes.
TEST(GazeLinkCalls, AnUpLinkIsCheckedEveryFiveSecondsAndDroppedWhenStale) {
  struct Case {
    const char* what;
    std::int64_t elapsedNs;
    bool stillCurrent;
    bool faulted;
    std::vector<std::string> calls;
    bool stamped;
  };
  const std::vector<std::string> reconnect = {"unmap view 64", "close handle",
                                              "open EyeTrackingMemmapData", "map handle 64"};
  const std::string check = "check handle EyeTrackingMemmapData 64";
  std::vector<std::string> checkThenReconnect = reconnect;
  checkThenReconnect.insert(checkThenReconnect.begin(), check);
  const Case cases[] = {
      {"not yet due", kGazeRetryIntervalNs - 1, false, false, {}, false},
      {"due, still current", kGazeRetryIntervalNs, true, false, {check}, true},
      {"due, stale", kGazeRetryIntervalNs, false, false, checkThenReconnect, true},
      {"faulted, not yet due", 1, true, true, reconnect, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFake(true, true);
    GazeOverlayApp app;
    ASSERT_TRUE(connectQuietly(app));
    gCalls.clear();
    gStillCurrent = c.stillCurrent;
    gFaulted = c.faulted;
    const std::int64_t startNs = 3 * kGazeRetryIntervalNs;
    std::int64_t lastConnectAttempt = startNs;
    virtual_clock::reset(startNs + c.elapsedNs);
    testing::internal::CaptureStdout();
    retryGazeLink(app, lastConnectAttempt);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(lastConnectAttempt, c.stamped ? startNs + c.elapsedNs : startNs);
    const bool reconnected = c.calls.size() >= reconnect.size();
    EXPECT_EQ(out, reconnected ? "Attempting to connect to shared memory...\n"
                                 "Memory mapped file opened\n"
                               : "");
  }
}

// A block that shrank while its sample was being loaded: the valid word read 1 before the fault,
// the rest read the zeros that replaced the block. The guard's mark, looked at after the loads,
// is what refuses such a sample; the same bytes without the fault are a sample.
TEST(GazeLinkCalls, ASampleWhoseLoadsFaultedIsRefused) {
  resetFake(true, true);
  GazeOverlayApp app;
  ASSERT_TRUE(connectQuietly(app));
  auto* block = reinterpret_cast<GazeBlock*>(gBlock);
  *block = GazeBlock{};
  block->gazeDir = GazeBlockDirection{0.0f, 0.0f, 0.0f};
  block->valid = GAZE_BLOCK_VALID;
  for (const bool faulted : {false, true}) {
    SCOPED_TRACE(faulted ? "faulted" : "not faulted");
    gFaulted = faulted;
    EXPECT_EQ(readGazeSample(app, 0).has_value(), !faulted);
    EXPECT_EQ(loadGazeBlockSample(app.gazeBlock, 0, app.gazeMaxAgeNs).state,
              faulted ? GazeSampleState::kFaulted : GazeSampleState::kUsable);
  }
  gFaulted = false;
  testing::internal::CaptureStdout();
  disconnectGazeLink(app);
  testing::internal::GetCapturedStdout();
}

}  // namespace
