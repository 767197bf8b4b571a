// The stand-in runtime where it does more than record, reached through the real client library:
// picture files, overlay keys and handles, events, refusals, poses and unexpected calls.
#include <gtest/gtest-spi.h>
#include <openvr.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/sim_fixture.h"

namespace {

using sim_test::callsOf;
using sim_test::SimTest;

// The runtime's clock in these tests: Init happens at 0 and time moves only when told.
std::int64_t gNowNs = 0;
// A plain function has no state of its own, so the time lives in the file-level variable above and
// a test moves the clock by assigning to it.
std::int64_t fakeNowNs() { return gNowNs; }

// Connects through the client library before each test body, so a test starts with a live
// connection and with the calls of that connection already in the trace. The two interface
// pointers belong to the library and are not deleted here.
class SimRuntimeTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    gNowNs = 0;
    // The clock has to be replaced before VR_Init, because Init is itself recorded with a time.
    // The trace test relies on this when it expects the first call at 0 although it later moves
    // the clock to 5 ms.
    sim().setTimeSource(&fakeNowNs);
    // Starts as an error, so an initialisation that never wrote its result could not pass the
    // check below.
    vr::EVRInitError error = vr::VRInitError_Unknown;
    system_ = vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr);
    ASSERT_EQ(error, vr::VRInitError_None);
    ASSERT_NE(system_, nullptr);
    overlay_ = vr::VROverlay();
    ASSERT_NE(overlay_, nullptr);
  }

  // Uses the key as the name too. The check is EXPECT because GoogleTest's ASSERT macros cannot be
  // used in a function that returns a value; after a refusal the test goes on with whatever the
  // runtime left in the handle, 0 if it wrote nothing.
  vr::VROverlayHandle_t create(const char* key) {
    vr::VROverlayHandle_t handle = 0;
    EXPECT_EQ(overlay_->CreateOverlay(key, key, &handle), vr::VROverlayError_None) << key;
    return handle;
  }

  // Searches the runtime's overlay list by handle and gives nullptr when no entry matches. Tests
  // that use the result without a null check depend on the overlay having been created. They ask
  // again after a change instead of keeping an earlier pointer.
  const sim::OverlayState* state(vr::VROverlayHandle_t handle) {
    for (const sim::OverlayState& o : sim().overlays()) {
      if (o.handle == handle) return &o;
    }
    return nullptr;
  }

  vr::IVRSystem* system_ = nullptr;
  vr::IVROverlay* overlay_ = nullptr;
};

// A folder of picture files, good and bad, made once per process: test processes run side by side.
class PictureFiles {
 public:
  // The order matters: ok.png is written first because cut.png is made from its bytes. The random
  // suffix keeps processes that share the temporary folder out of each other's files.
  PictureFiles()
      : root_(std::filesystem::path(testing::TempDir()) /
              ("gaze_sim_pictures_" + std::to_string(std::random_device{}()))) {
    // One call makes both the root and, inside it, a directory with a picture's name, for the case
    // of a path that exists but is not a file.
    std::filesystem::create_directories(root_ / "folder.png");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    // 3 by 2 pixels of 4 bytes each give 24 bytes. The same 3 and 2 come back as imageWidth and
    // imageHeight in the picture test, so they must change together.
    const std::vector<unsigned char> pixels(3 * 2 * 4, 0x80);
    // A row stride of 0 lets libpng work out the stride from width and format, and the null colour
    // map fits a format that has no palette.
    png_image_write_to_file(&image, path("ok.png").c_str(), 0, pixels.data(), 0, nullptr);
    std::ifstream in(path("ok.png"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Any PNG has at least 45 bytes: signature 8, header chunk 25, end chunk 12. Half of the file
    // therefore still opens with a valid signature but lacks its end, which makes it fail in
    // decoding and not in recognition. The temporary stream closes at the end of the statement, so
    // the file is complete on disk from here on.
    std::ofstream(path("cut.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(path("text.png")) << "not a picture\n";
  }

  // The error_code overload reports a failed removal through its argument, so a file that cannot
  // be deleted does not throw out of a destructor at process exit.
  ~PictureFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string path(const char* name) const { return (root_ / name).string(); }

 private:
  std::filesystem::path root_;
};

// The files are made on the first call and removed when the process ends normally. A run whose
// tests never ask for a picture creates no folder.
const PictureFiles& pictures() {
  static const PictureFiles files;
  return files;
}

// One row of the picture table. The path is a function so that it is worked out when the test
// runs: the table is built at program start, before any test, and plain strings would create the
// files even for a run that only lists the tests.
struct PictureCase {
  const char* name;
  std::function<std::string()> path;  // empty function: a null path
  vr::EVROverlayError expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages;
// without it the parameter would be shown as raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// The refusals fall into three groups. A path that is null, empty or relative is a bad parameter,
// whatever file it might lead to; an absolute path with no readable file behind it cannot be
// loaded; a file that opens but does not decode as a PNG is an invalid texture. A new row should
// keep to this split.
const PictureCase kPictureCases[] = {
    {"Png", [] { return pictures().path("ok.png"); }, vr::VROverlayError_None},
    {"Relative", [] { return std::string("assets/ok.png"); }, vr::VROverlayError_InvalidParameter},
    {"Empty", [] { return std::string(); }, vr::VROverlayError_InvalidParameter},
    {"Null", nullptr, vr::VROverlayError_InvalidParameter},
    {"Missing", [] { return pictures().path("missing.png"); }, vr::VROverlayError_UnableToLoadFile},
    {"Folder", [] { return pictures().path("folder.png"); }, vr::VROverlayError_UnableToLoadFile},
    {"NotAnImage", [] { return pictures().path("text.png"); }, vr::VROverlayError_InvalidTexture},
    {"TruncatedPng", [] { return pictures().path("cut.png"); }, vr::VROverlayError_InvalidTexture},
};

// Each row becomes a test of its own, with a fresh connection from the fixture, so no picture
// carries over from one case to the next.
class SimPictureTest : public SimRuntimeTest, public testing::WithParamInterface<PictureCase> {};

TEST_P(SimPictureTest, AcceptsOnlyAReadablePngAtAnAbsolutePath) {
  const PictureCase& c = GetParam();
  const vr::VROverlayHandle_t handle = create("k");
  // The string needs a name because its c_str() is passed on the next line and the text is
  // compared afterwards. The null and empty cases both leave it empty; they differ only in that
  // the null case passes nullptr instead of the pointer to "".
  const std::string path = c.path ? c.path() : std::string();
  EXPECT_EQ(overlay_->SetOverlayFromFile(handle, c.path ? path.c_str() : nullptr), c.expected);
  const sim::OverlayState* o = state(handle);
  ASSERT_NE(o, nullptr);
  if (c.expected == vr::VROverlayError_None) {
    EXPECT_EQ(o->imagePath, path);
    EXPECT_EQ(o->imageWidth, 3u);
    EXPECT_EQ(o->imageHeight, 2u);
  } else {
    // The overlay is new and had no picture before, so a refused one must leave the path empty.
    EXPECT_EQ(o->imagePath, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SimPictureTest, testing::ValuesIn(kPictureCases),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                           // The name becomes the end of the test's name, as in
                           // Files/SimPictureTest.AcceptsOnlyAReadablePngAtAnAbsolutePath/Png.
                           // GoogleTest requires these to be unique and without spaces or
                           // punctuation.
                           return std::string(info.param.name);
                         });

TEST_F(SimRuntimeTest, RefusedPictureKeepsThePreviousOne) {
  const vr::VROverlayHandle_t handle = create("k");
  const std::string ok = pictures().path("ok.png");
  ASSERT_EQ(overlay_->SetOverlayFromFile(handle, ok.c_str()), vr::VROverlayError_None);
  EXPECT_EQ(overlay_->SetOverlayFromFile(handle, pictures().path("cut.png").c_str()),
            vr::VROverlayError_InvalidTexture);
  // The failed load has to be judged before the state is touched: cut.png is refused, and the
  // overlay still holds ok.png.
  EXPECT_EQ(state(handle)->imagePath, ok);
}

TEST_F(SimRuntimeTest, KeysAreUniqueAndWithinTheHeadersLimits) {
  // The header's limits count the terminating null, so a text of limit - 1 characters is the
  // longest accepted and one of exactly the limit is the shortest refused. Both sides are tried
  // for key and name.
  const std::string longest(vr::k_unVROverlayMaxKeyLength - 1, 'k');
  const std::string tooLong(vr::k_unVROverlayMaxKeyLength, 'k');
  const std::string longestName(vr::k_unVROverlayMaxNameLength - 1, 'n');
  const std::string tooLongName(vr::k_unVROverlayMaxNameLength, 'n');
  struct Row {
    const char* key;
    const char* name;
    vr::EVROverlayError expected;
  };
  // The rows run in order against one runtime and nothing is destroyed between them. The second
  // "taken" is refused only because the first still exists, so reordering or removing rows changes
  // the results.
  const Row rows[] = {
      {"taken", "first", vr::VROverlayError_None},
      {"taken", "second", vr::VROverlayError_KeyInUse},
      {longest.c_str(), "n", vr::VROverlayError_None},
      {tooLong.c_str(), "n", vr::VROverlayError_KeyTooLong},
      {"named", longestName.c_str(), vr::VROverlayError_None},
      {"misnamed", tooLongName.c_str(), vr::VROverlayError_NameTooLong},
      {nullptr, "n", vr::VROverlayError_InvalidParameter},
      {"k", nullptr, vr::VROverlayError_InvalidParameter},
  };
  for (const Row& row : rows) {
    // Starts at a non-zero value, so a refusal passes only if the runtime actively writes 0.
    vr::VROverlayHandle_t handle = 12345;
    EXPECT_EQ(overlay_->CreateOverlay(row.key, row.name, &handle), row.expected)
        << (row.key ? row.key : "null");
    // A refused creation leaves no handle that could be mistaken for an overlay.
    EXPECT_EQ(handle != 0, row.expected == vr::VROverlayError_None);
  }
  // Three rows succeed: the first "taken", the longest key and "named". An accepted row added to
  // the table raises this number.
  EXPECT_EQ(sim().overlays().size(), 3u);
  EXPECT_EQ(overlay_->CreateOverlay("k", "n", nullptr), vr::VROverlayError_InvalidParameter);
}

TEST_F(SimRuntimeTest, KeyIsFreeAgainOnceDestroyedButTheHandleIsNot) {
  const vr::VROverlayHandle_t first = create("k");
  ASSERT_EQ(overlay_->DestroyOverlay(first), vr::VROverlayError_None);
  // The key can be taken again at once, but the new overlay gets a new handle. If handles were
  // reused, a caller holding the old one would silently act on the new overlay.
  const vr::VROverlayHandle_t second = create("k");
  EXPECT_NE(second, first);
  EXPECT_EQ(overlay_->ShowOverlay(first), vr::VROverlayError_InvalidHandle);
  EXPECT_EQ(overlay_->ShowOverlay(second), vr::VROverlayError_None);
}

TEST_F(SimRuntimeTest, EveryOverlayCallRefusesAnUnknownHandle) {
  // A handle that was once valid tests more than an invented number: the runtime has to forget it
  // on destruction.
  const vr::VROverlayHandle_t gone = create("gone");
  ASSERT_EQ(overlay_->DestroyOverlay(gone), vr::VROverlayError_None);
  const vr::HmdMatrix34_t m{};
  const std::string ok = pictures().path("ok.png");
  // Each entry wraps one method as a function of the handle alone, so a single loop can try them
  // all. The lambdas hold references to this test's locals and must not outlive it. A newly
  // supported overlay method that returns an error code belongs in this list.
  const std::vector<
      std::pair<const char*, std::function<vr::EVROverlayError(vr::VROverlayHandle_t)>>>
      calls = {
          {"DestroyOverlay", [&](auto h) { return overlay_->DestroyOverlay(h); }},
          {"SetOverlayFromFile",
           [&](auto h) { return overlay_->SetOverlayFromFile(h, ok.c_str()); }},
          {"SetOverlayWidthInMeters",
           [&](auto h) { return overlay_->SetOverlayWidthInMeters(h, 1); }},
          {"SetOverlaySortOrder", [&](auto h) { return overlay_->SetOverlaySortOrder(h, 1); }},
          {"SetOverlayAlpha", [&](auto h) { return overlay_->SetOverlayAlpha(h, 1); }},
          {"SetOverlayFlag",
           [&](auto h) {
             return overlay_->SetOverlayFlag(h, vr::VROverlayFlags_SortWithNonSceneOverlays, true);
           }},
          {"ShowOverlay", [&](auto h) { return overlay_->ShowOverlay(h); }},
          {"HideOverlay", [&](auto h) { return overlay_->HideOverlay(h); }},
          {"SetOverlayTransformAbsolute",
           [&](auto h) {
             return overlay_->SetOverlayTransformAbsolute(h, vr::TrackingUniverseStanding, &m);
           }},
          {"SetOverlayTransformTrackedDeviceRelative",
           [&](auto h) {
             return overlay_->SetOverlayTransformTrackedDeviceRelative(
                 h, vr::k_unTrackedDeviceIndex_Hmd, &m);
           }},
      };
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(0), vr::VROverlayError_InvalidHandle) << name << " on 0";
    EXPECT_EQ(call(gone), vr::VROverlayError_InvalidHandle) << name << " on a destroyed overlay";
  }
  vr::VREvent_t event{};
  // Polling returns a bool and has no way to report an invalid handle, so it is checked apart from
  // the table and simply finds no event.
  EXPECT_FALSE(overlay_->PollNextOverlayEvent(gone, &event, sizeof event));
}

// The runtime takes no alpha that is not a number: it would draw the overlay as garbage.
TEST_F(SimRuntimeTest, ANonFiniteAlphaIsRefusedAndTheOldOneKept) {
  const vr::VROverlayHandle_t handle = create("k");
  // 0.5 differs from the initial alpha of 1, so a refusal that reset the value would show. It is
  // also exact in binary, which allows the plain equality check below.
  ASSERT_EQ(overlay_->SetOverlayAlpha(handle, 0.5f), vr::VROverlayError_None);
  for (const float alpha :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(alpha);
    EXPECT_EQ(overlay_->SetOverlayAlpha(handle, alpha), vr::VROverlayError_InvalidParameter);
    const sim::OverlayState* o = state(handle);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->alpha, 0.5f);
  }
}

TEST_F(SimRuntimeTest, HoldsWhatTheOverlayWasGiven) {
  const vr::VROverlayHandle_t handle = create("k");
  vr::HmdMatrix34_t m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  // The last column of the 3 by 4 matrix is the translation, so this puts the overlay at y = 1.5.
  m.m[1][3] = 1.5f;
  EXPECT_EQ(overlay_->SetOverlayWidthInMeters(handle, 0.3f), vr::VROverlayError_None);
  EXPECT_EQ(overlay_->SetOverlaySortOrder(handle, 7), vr::VROverlayError_None);
  EXPECT_EQ(overlay_->SetOverlayAlpha(handle, 0.25f), vr::VROverlayError_None);
  EXPECT_EQ(overlay_->SetOverlayFlag(handle, vr::VROverlayFlags_SortWithNonSceneOverlays, true),
            vr::VROverlayError_None);
  EXPECT_EQ(overlay_->ShowOverlay(handle), vr::VROverlayError_None);
  EXPECT_EQ(overlay_->SetOverlayTransformAbsolute(handle, vr::TrackingUniverseStanding, &m),
            vr::VROverlayError_None);
  const sim::OverlayState* o = state(handle);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->widthMeters, 0.3f);
  EXPECT_EQ(o->sortOrder, 7u);
  EXPECT_EQ(o->alpha, 0.25f);
  // This is 1 << 14, the bit of the only flag set on this overlay. Clearing that flag later must
  // bring the whole field back to 0.
  EXPECT_EQ(o->flags, 0x4000u);
  EXPECT_TRUE(o->visible);
  EXPECT_TRUE(o->hasTransform);
  EXPECT_EQ(o->transformUniverse, vr::TrackingUniverseStanding);
  EXPECT_EQ(o->transform.m[1][3], 1.5f);

  EXPECT_EQ(overlay_->SetOverlayFlag(handle, vr::VROverlayFlags_SortWithNonSceneOverlays, false),
            vr::VROverlayError_None);
  EXPECT_EQ(overlay_->HideOverlay(handle), vr::VROverlayError_None);
  EXPECT_EQ(state(handle)->flags, 0u);
  EXPECT_FALSE(state(handle)->visible);
  // Values no runtime could use are refused and change nothing.
  EXPECT_EQ(overlay_->SetOverlayWidthInMeters(handle, -1.0f), vr::VROverlayError_InvalidParameter);
  EXPECT_EQ(overlay_->SetOverlayTransformAbsolute(handle, vr::TrackingUniverseStanding, nullptr),
            vr::VROverlayError_InvalidParameter);
  EXPECT_EQ(state(handle)->widthMeters, 0.3f);
}

// A transform relative to a device replaces the absolute one and the other way round, so the
// renderer and the wearer always know which one is in force.
TEST_F(SimRuntimeTest, RelativeAndAbsoluteTransformsReplaceEachOther) {
  const vr::VROverlayHandle_t handle = create("k");
  vr::HmdMatrix34_t m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  m.m[2][3] = -2.0f;
  EXPECT_EQ(overlay_->SetOverlayTransformAbsolute(handle, vr::TrackingUniverseStanding, &m),
            vr::VROverlayError_None);
  // Device 3 is accepted although this runtime only ever gives device 0 a valid pose: the index is
  // checked against the range, not against what is connected.
  EXPECT_EQ(overlay_->SetOverlayTransformTrackedDeviceRelative(handle, 3, &m),
            vr::VROverlayError_None);
  EXPECT_FALSE(state(handle)->hasTransform);
  EXPECT_TRUE(state(handle)->hasRelativeTransform);
  EXPECT_EQ(state(handle)->relativeDevice, 3u);
  EXPECT_EQ(state(handle)->relativeTransform.m[2][3], -2.0f);

  // No transform, or a device index past the header's device count, is refused and changes nothing.
  EXPECT_EQ(overlay_->SetOverlayTransformTrackedDeviceRelative(handle, 0, nullptr),
            vr::VROverlayError_InvalidParameter);
  // Valid indices run from 0 to the count less one, so the count itself is the first one refused.
  EXPECT_EQ(
      overlay_->SetOverlayTransformTrackedDeviceRelative(handle, vr::k_unMaxTrackedDeviceCount, &m),
      vr::VROverlayError_InvalidParameter);
  EXPECT_EQ(state(handle)->relativeDevice, 3u);

  EXPECT_EQ(overlay_->SetOverlayTransformAbsolute(handle, vr::TrackingUniverseSeated, &m),
            vr::VROverlayError_None);
  EXPECT_TRUE(state(handle)->hasTransform);
  EXPECT_FALSE(state(handle)->hasRelativeTransform);

  // One accepted and two refused calls make three entries: refusals are traced as well. The matrix
  // is written row by row and whole numbers lose their decimals, so m[2][3] = -2 ends the third
  // row.
  const auto relative = callsOf(trace(), "SetOverlayTransformTrackedDeviceRelative");
  ASSERT_EQ(relative.size(), 3u);
  EXPECT_EQ(relative[0].args,
            std::to_string(handle) + ", 3, [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, -2]]");
  EXPECT_EQ(relative[1].args, std::to_string(handle) + ", 0, null");
  EXPECT_EQ(relative[2].result, "VROverlayError_InvalidParameter");
}

TEST_F(SimRuntimeTest, EventsNeedTheSdkRecordSizeAndGoToTheirOverlay) {
  const vr::VROverlayHandle_t cursor = create("cursor");
  const vr::VROverlayHandle_t target = create("target");
  // Handle 0 addresses an event to no overlay in particular, so whichever polls first receives it.
  // The event for one overlay is queued first on purpose: the other must be able to get past it.
  sim().pushEvent(1234, target);
  sim().pushEvent(vr::VREvent_Quit, 0);
  vr::VREvent_t event{};

  // Any other size is refused without consuming the event.
  EXPECT_FALSE(overlay_->PollNextOverlayEvent(cursor, &event, sizeof event + 4));
  EXPECT_FALSE(overlay_->PollNextOverlayEvent(cursor, &event, sizeof event - 4));
  EXPECT_FALSE(overlay_->PollNextOverlayEvent(cursor, nullptr, sizeof event));

  // Quit arrives here although 1234 is ahead of it in the queue, because 1234 waits for its own
  // overlay. Quit is then used up and is not delivered a second time to the other overlay.
  ASSERT_TRUE(overlay_->PollNextOverlayEvent(cursor, &event, sizeof event));
  EXPECT_EQ(event.eventType, static_cast<uint32_t>(vr::VREvent_Quit));
  EXPECT_FALSE(overlay_->PollNextOverlayEvent(cursor, &event, sizeof event));
  ASSERT_TRUE(overlay_->PollNextOverlayEvent(target, &event, sizeof event));
  EXPECT_EQ(event.eventType, 1234u);
  EXPECT_FALSE(overlay_->PollNextOverlayEvent(target, &event, sizeof event));

  const auto polls = callsOf(trace(), "PollNextOverlayEvent");
  // Three refused polls, then two for each overlay. Index 3 is thus the first that delivered
  // something, and its recorded result is the event type as a number, 700 for Quit.
  ASSERT_EQ(polls.size(), 7u);
  EXPECT_EQ(polls[3].result, "700");
  EXPECT_EQ(polls[4].result, "false");
}

TEST_F(SimRuntimeTest, RefusalRulesMatchMethodKeyHandleAndTime) {
  const vr::VROverlayHandle_t a = create("a");
  const vr::VROverlayHandle_t b = create("b");
  // A rule matches when all the fields it sets match, and fields left alone match anything. This
  // one hits only ShowOverlay on key "a"; the next names no method and so hits each call on its
  // handle, but only from one second on.
  sim::OverlayFault byKey;
  byKey.method = "ShowOverlay";
  byKey.key = "a";
  byKey.error = vr::VROverlayError_PermissionDenied;
  sim().addOverlayFault(byKey);
  sim::OverlayFault byHandleLater;
  byHandleLater.handle = b;
  byHandleLater.error = vr::VROverlayError_TimedOut;
  byHandleLater.fromNs = 1'000'000'000;
  sim().addOverlayFault(byHandleLater);

  EXPECT_EQ(overlay_->ShowOverlay(a), vr::VROverlayError_PermissionDenied);
  EXPECT_EQ(overlay_->HideOverlay(a), vr::VROverlayError_None);
  EXPECT_EQ(overlay_->ShowOverlay(b), vr::VROverlayError_None);
  // The start time is inclusive: at exactly 1,000,000,000 ns the rule already applies, while the
  // same call at 0 went through.
  gNowNs = 1'000'000'000;
  EXPECT_EQ(overlay_->ShowOverlay(b), vr::VROverlayError_TimedOut);
  EXPECT_EQ(overlay_->SetOverlayAlpha(b, 0.5f), vr::VROverlayError_TimedOut);
  // A call refused by a rule has no effect, so the alpha is still the initial 1 and not 0.5.
  EXPECT_EQ(state(b)->alpha, 1.0f);
  EXPECT_FALSE(state(a)->visible);

  sim().clearOverlayFaults();
  EXPECT_EQ(overlay_->ShowOverlay(a), vr::VROverlayError_None);
}

TEST_F(SimRuntimeTest, HeadPoseFillsEntryZeroOnly) {
  sim::HeadMotion head;
  head.positionMeters = {{0.5f, 1.6f, -0.25f}};
  sim().setHeadMotion(head);
  vr::TrackedDevicePose_t poses[vr::k_unMaxTrackedDeviceCount];
  // Set to true beforehand, so the entries past 0 pass only if the runtime writes false into them;
  // entries it merely skipped would fail.
  for (auto& pose : poses) pose.bPoseIsValid = true;
  system_->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, poses,
                                           vr::k_unMaxTrackedDeviceCount);
  EXPECT_TRUE(poses[0].bPoseIsValid);
  EXPECT_TRUE(poses[0].bDeviceIsConnected);
  EXPECT_EQ(poses[0].mDeviceToAbsoluteTracking.m[0][3], 0.5f);
  EXPECT_EQ(poses[0].mDeviceToAbsoluteTracking.m[1][3], 1.6f);
  EXPECT_EQ(poses[0].mDeviceToAbsoluteTracking.m[2][3], -0.25f);
  // The head motion sets a position and no angles, so the rotation part stays the identity.
  EXPECT_EQ(poses[0].mDeviceToAbsoluteTracking.m[0][0], 1.0f);
  for (std::uint32_t i = 1; i < vr::k_unMaxTrackedDeviceCount; ++i) {
    EXPECT_FALSE(poses[i].bPoseIsValid) << i;
  }
  EXPECT_TRUE(system_->IsTrackedDeviceConnected(vr::k_unTrackedDeviceIndex_Hmd));
  EXPECT_FALSE(system_->IsTrackedDeviceConnected(1));

  sim().setPoseValid(false);
  system_->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, poses, 1);
  EXPECT_FALSE(poses[0].bPoseIsValid);

  // A headset that is gone has no valid pose either.
  sim().setPoseValid(true);
  // The pose was made valid again just before, so the invalid pose below can only come from the
  // missing headset.
  sim().setHeadsetConnected(false);
  system_->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, poses, 1);
  EXPECT_FALSE(poses[0].bPoseIsValid);
  EXPECT_FALSE(poses[0].bDeviceIsConnected);
  EXPECT_FALSE(system_->IsTrackedDeviceConnected(vr::k_unTrackedDeviceIndex_Hmd));

  // No array, or an empty one, is answered without a write.
  system_->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, nullptr, 64);
  system_->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, poses, 0);
}

TEST_F(SimRuntimeTest, ErrorTextsNameTheCode) {
  EXPECT_STREQ(overlay_->GetOverlayErrorNameFromEnum(vr::VROverlayError_KeyInUse),
               "VROverlayError_KeyInUse");
  EXPECT_STREQ(overlay_->GetOverlayErrorNameFromEnum(vr::VROverlayError_None),
               "VROverlayError_None");
  // A code the runtime has no name for gets a fixed text instead of a null pointer. The init
  // errors below do the same but add the number.
  EXPECT_STREQ(overlay_->GetOverlayErrorNameFromEnum(static_cast<vr::EVROverlayError>(28)),
               "VROverlayError_Unknown");
  // While the runtime is loaded the client library asks it for init error texts.
  EXPECT_STREQ(vr::VR_GetVRInitErrorAsEnglishDescription(vr::VRInitError_Init_HmdNotFound),
               "VRInitError_Init_HmdNotFound (108)");
  EXPECT_STREQ(vr::VR_GetVRInitErrorAsEnglishDescription(static_cast<vr::EVRInitError>(1500)),
               "Unknown init error (1500)");
}

TEST_F(SimRuntimeTest, UnusedMethodsAreRecordedAsUnexpectedAndRefused) {
  const vr::VROverlayHandle_t handle = create("k");
  // Drops the connection and creation calls, so the loop below can demand that each remaining
  // entry is marked unexpected.
  sim().clearTrace();
  float r = -1.0f, g = -1.0f, b = -1.0f;
  EXPECT_EQ(overlay_->GetOverlayColor(handle, &r, &g, &b), vr::VROverlayError_RequestFailed);
  // Starts as success, so the check proves that the runtime wrote the refusal. The property error
  // further down is set up the same way.
  vr::EVROverlayError error = vr::VROverlayError_None;
  char key[8];
  EXPECT_EQ(overlay_->GetOverlayKey(handle, key, sizeof key, &error), 0u);
  EXPECT_EQ(error, vr::VROverlayError_RequestFailed);
  vr::ETrackedPropertyError propError = vr::TrackedProp_Success;
  EXPECT_FALSE(
      system_->GetBoolTrackedDeviceProperty(0, vr::Prop_ContainsProximitySensor_Bool, &propError));
  EXPECT_EQ(propError, vr::TrackedProp_UnknownProperty);
  // This method has no error output, so a plain false is all the refusal it can give; the trace is
  // where the call shows.
  EXPECT_FALSE(system_->ShouldApplicationPause());

  std::vector<std::string> unexpected;
  for (const sim::Call& call : trace()) {
    EXPECT_TRUE(call.unexpected) << call.method;
    unexpected.push_back(call.method);
  }
  EXPECT_EQ(unexpected,
            (std::vector<std::string>{"GetOverlayColor", "GetOverlayKey",
                                      "GetBoolTrackedDeviceProperty", "ShouldApplicationPause"}));
  // Without this the fixture's TearDown would fail the test for the calls it made on purpose.
  allowUnexpectedCalls();
}

// Every test on the fixture fails at its end when the runtime saw a call the product never makes,
// and the failure names the call.
TEST_F(SimRuntimeTest, TheFixtureFailsATestThatMadeAnUnexpectedCall) {
  overlay_->GetOverlayColor(create("k"), nullptr, nullptr, nullptr);
  // The macro runs TearDown here, catches its failure and passes only if there is exactly one,
  // non-fatal and containing this text. TearDown therefore runs twice in this test, and the
  // fixture has to allow that.
  EXPECT_NONFATAL_FAILURE(TearDown(), "unexpected calls to the stand-in runtime: GetOverlayColor");
  allowUnexpectedCalls();  // for the real TearDown that follows
}

TEST_F(SimRuntimeTest, TraceRecordsArgumentsAndResultsInOrder) {
  // Moved after the fixture connected, so Init keeps time 0 and what follows is stamped 5,000,000
  // ns.
  gNowNs = 5'000'000;
  const vr::VROverlayHandle_t handle = create("k");
  overlay_->SetOverlayWidthInMeters(handle, 0.05f);
  overlay_->SetOverlayFromFile(handle, "relative.png");

  const auto width = callsOf(trace(), "SetOverlayWidthInMeters");
  ASSERT_EQ(width.size(), 1u);
  EXPECT_EQ(width[0].timeNs, 5'000'000);
  EXPECT_EQ(width[0].handle, handle);
  // Floats are traced in short form: 0.05f appears as 0.05 and not with the extra digits of its
  // exact value.
  EXPECT_EQ(width[0].args, std::to_string(handle) + ", 0.05");
  EXPECT_EQ(width[0].result, "VROverlayError_None");
  const auto file = callsOf(trace(), "SetOverlayFromFile");
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].args, std::to_string(handle) + ", \"relative.png\"");
  EXPECT_EQ(file[0].result, "VROverlayError_InvalidParameter");
  // The first four entries come from the fixture: VR_Init makes three of them, and VROverlay() the
  // second GetGenericInterface. Only the last three are this test's own calls.
  EXPECT_EQ(sim_test::methodNames(trace(), true),
            (std::vector<std::string>{"Init", "IsInterfaceVersionValid", "GetGenericInterface",
                                      "GetGenericInterface", "CreateOverlay",
                                      "SetOverlayWidthInMeters", "SetOverlayFromFile"}));
  EXPECT_EQ(trace().front().timeNs, 0);

  sim().setQuiet(true);
  overlay_->ShowOverlay(handle);
  // Four entries from connecting and three from the test make seven. ShowOverlay still runs while
  // quiet but adds none.
  EXPECT_EQ(trace().size(), 7u);
}

TEST_F(SimRuntimeTest, CleanupEndsTheApplicationsOverlaysAndEvents) {
  create("k");
  sim().pushEvent(vr::VREvent_Quit, 0);
  vr::VR_Shutdown();
  EXPECT_FALSE(sim().connected());
  EXPECT_TRUE(sim().overlays().empty());

  vr::EVRInitError error = vr::VRInitError_Unknown;
  ASSERT_NE(vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr), nullptr);
  // Fetched again because interface pointers do not survive VR_Shutdown. system_ still holds the
  // one from before and must not be used in the rest of this test.
  overlay_ = vr::VROverlay();
  const vr::VROverlayHandle_t handle = create("k");
  vr::VREvent_t event{};
  // Quit was pushed for any overlay, so this new one would receive it if the queue had outlived
  // the shutdown. That key "k" can be created again shows the same for the overlays.
  EXPECT_FALSE(overlay_->PollNextOverlayEvent(handle, &event, sizeof event));
}

}  // namespace
