// The stand-in runtime's applications interface through the real client library: which manifests
// it takes, how auto-launch answers, and that registrations outlive the process that made them.
#include <openvr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using sim_test::callsOf;

// Pasted unescaped into JSON text by the helpers and tests below, so it must not hold a quote or a
// backslash.
constexpr char kKey[] = "test.overlay";

// Both arguments go into the JSON as they stand. The flag is text, not a bool, because it has to
// be the JSON word true or false. The entry names no binary path, which the launch path test
// relies on.
std::string manifestText(const std::string& key, const char* dashboardOverlay = "true") {
  return std::string(R"({"applications": [{"app_key": ")") + key +
         R"(", "launch_type": "binary", "is_dashboard_overlay": )" + dashboardOverlay + "}]}";
}

// Gives each test a private folder, a registry location inside it and a live connection. The order
// in SetUp matters: the folder and the variable must be in place before connect(), as the runtime
// finds its files through them.
class SimApplicationsTest : public sim_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // Each test keeps its registrations in a folder of its own: tests run side by side.
    const char* info = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::path(testing::TempDir()) / ("sim-apps-" + std::to_string(getpid()) + "-" + info);
    // A process id can come round again, so a run that was cut short may have left a folder of
    // this name, and an old registry in it would change the results.
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    // Copied into a string before setenv below, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("VR_CONFIG_PATH"); old != nullptr) oldConfig_ = old;
    setenv("VR_CONFIG_PATH", (root_ / "config").c_str(), 1);
    connect();
  }

  void TearDown() override {
    // The base class finishes first, while the variable still points at this test's folder and the
    // folder still exists.
    SimTest::TearDown();
    setenv("VR_CONFIG_PATH", oldConfig_.c_str(), 1);
    fs::remove_all(root_);
  }

  void connect() {
    // Starts as a failure, so a VR_Init that never wrote the result could not pass the check
    // below.
    vr::EVRInitError error = vr::VRInitError_Unknown;
    vr::VR_Init(&error, vr::VRApplication_Utility);
    ASSERT_EQ(error, vr::VRInitError_None);
    // Fetched anew on every connection, since an interface pointer must not be used once
    // VR_Shutdown has ended the session it came from.
    apps_ = vr::VRApplications();
    ASSERT_NE(apps_, nullptr);
  }

  // A new process as far as the runtime can tell: nothing held in memory, only the file.
  void restartRuntime() {
    // The files under root_ and the variable stay as they are, so connect() finds the same
    // registry again. It also replaces apps_, so a copy of that pointer made earlier must not be
    // used afterwards.
    vr::VR_Shutdown();
    sim().reset();
    connect();
  }

  // Takes a name relative to root_, creates the folders on the way, and replaces a file that is
  // already there. Returns the full path, ready to pass as a manifest path.
  std::string writeFile(const std::string& name, const std::string& text) {
    const fs::path path = root_ / name;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // runtime can read the whole text straight away.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  fs::path root_;
  std::string oldConfig_;
  // Not owned: it belongs to the client library and is set by connect().
  vr::IVRApplications* apps_ = nullptr;
};

TEST_F(SimApplicationsTest, ManifestsThatAreNotAbsoluteReadableOrWellFormedAreRefused) {
  struct Case {
    const char* what;
    std::string path;
    vr::EVRApplicationError error;
  };
  // A key of exactly the constant's length is already too long, so an accepted key has to be
  // shorter than it.
  const std::string longKey(vr::k_unMaxApplicationKeyLength, 'k');
  // A path that is wrong in form gives InvalidParameter; one that is absolute but leads to nothing
  // usable gives InvalidManifest. The files are written while the table is built, each under its
  // own name, so no row affects another.
  const Case cases[] = {
      {"relative path", "app.vrmanifest", vr::VRApplicationError_InvalidParameter},
      {"empty path", "", vr::VRApplicationError_InvalidParameter},
      {"nothing there", (root_ / "missing.vrmanifest").string(),
       vr::VRApplicationError_InvalidManifest},
      {"a folder", root_.string(), vr::VRApplicationError_InvalidManifest},
      {"not JSON", writeFile("a.vrmanifest", "{\"applications\": ["),
       vr::VRApplicationError_InvalidManifest},
      {"no list", writeFile("b.vrmanifest", "{\"source\": \"builtin\"}"),
       vr::VRApplicationError_InvalidManifest},
      {"empty list", writeFile("c.vrmanifest", "{\"applications\": []}"),
       vr::VRApplicationError_InvalidManifest},
      {"no key", writeFile("d.vrmanifest", "{\"applications\": [{\"launch_type\": \"binary\"}]}"),
       vr::VRApplicationError_InvalidManifest},
      {"key too long", writeFile("e.vrmanifest", manifestText(longKey)),
       vr::VRApplicationError_InvalidManifest},
      {"key twice",
       writeFile("f.vrmanifest", R"({"applications": [{"app_key": "k"}, {"app_key": "k"}]})"),
       vr::VRApplicationError_InvalidManifest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Added as lasting, not temporary, so that a manifest wrongly taken would show up in the
    // registry file checked below.
    EXPECT_EQ(apps_->AddApplicationManifest(c.path.c_str(), false), c.error);
  }
  // Kept out of the table because a std::string cannot be made from a null pointer.
  EXPECT_EQ(apps_->AddApplicationManifest(nullptr, false), vr::VRApplicationError_InvalidParameter);
  // The key from the "key twice" row: its first entry must not stay registered when the second one
  // gets the manifest refused.
  EXPECT_FALSE(apps_->IsApplicationInstalled("k"));
  EXPECT_FALSE(fs::exists(root_ / "config" / "vrsim_applications.json"));
}

TEST_F(SimApplicationsTest, AutoLaunchNeedsAKnownDashboardOverlayKey) {
  // A registered key that is no dashboard overlay, which separates InvalidApplication from
  // UnknownApplication below.
  const std::string plain = writeFile("plain.vrmanifest", manifestText("test.plain", "false"));
  ASSERT_EQ(apps_->AddApplicationManifest(plain.c_str(), false), vr::VRApplicationError_None);
  EXPECT_EQ(apps_->SetApplicationAutoLaunch("test.unknown", true),
            vr::VRApplicationError_UnknownApplication);
  EXPECT_EQ(apps_->SetApplicationAutoLaunch("test.plain", true),
            vr::VRApplicationError_InvalidApplication);
  EXPECT_EQ(apps_->SetApplicationAutoLaunch(nullptr, true),
            vr::VRApplicationError_InvalidParameter);
  // The getter returns a bare bool, so a refused key and an unknown key both read as false.
  EXPECT_FALSE(apps_->GetApplicationAutoLaunch("test.plain"));
  EXPECT_FALSE(apps_->GetApplicationAutoLaunch("test.unknown"));
  EXPECT_STREQ(apps_->GetApplicationsErrorNameFromEnum(vr::VRApplicationError_UnknownApplication),
               "VRApplicationError_UnknownApplication");
}

TEST_F(SimApplicationsTest, RegistrationsForGoodOutliveTheProcessAndTemporaryOnesDoNot) {
  const std::string kept = writeFile("kept/app.vrmanifest", manifestText(kKey));
  const std::string brief = writeFile("brief/app.vrmanifest", manifestText("test.brief"));
  ASSERT_EQ(apps_->AddApplicationManifest(kept.c_str(), false), vr::VRApplicationError_None);
  ASSERT_EQ(apps_->SetApplicationAutoLaunch(kKey, true), vr::VRApplicationError_None);
  ASSERT_EQ(apps_->AddApplicationManifest(brief.c_str(), true), vr::VRApplicationError_None);
  // Shows that the temporary registration did work at first, so its absence later comes from the
  // restart and not from a failed add.
  EXPECT_TRUE(apps_->IsApplicationInstalled("test.brief"));

  restartRuntime();
  EXPECT_TRUE(apps_->IsApplicationInstalled(kKey));
  EXPECT_TRUE(apps_->GetApplicationAutoLaunch(kKey));
  EXPECT_FALSE(apps_->IsApplicationInstalled("test.brief"));

  // Removal goes by manifest path, not by key. The restart after it proves that the removal
  // reached the file and not just memory.
  ASSERT_EQ(apps_->RemoveApplicationManifest(kept.c_str()), vr::VRApplicationError_None);
  restartRuntime();
  EXPECT_FALSE(apps_->IsApplicationInstalled(kKey));
  EXPECT_FALSE(apps_->GetApplicationAutoLaunch(kKey));
}

TEST_F(SimApplicationsTest, AManifestFromANewFolderTakesOverTheKeyAndKeepsAutoLaunch) {
  const std::string before = writeFile("before/app.vrmanifest", manifestText(kKey));
  const std::string after = writeFile("after/app.vrmanifest", manifestText(kKey));
  ASSERT_EQ(apps_->AddApplicationManifest(before.c_str(), false), vr::VRApplicationError_None);
  ASSERT_EQ(apps_->SetApplicationAutoLaunch(kKey, true), vr::VRApplicationError_None);
  // Adding the same path again is a success, not a duplicate error, and must not reset the
  // auto-launch flag.
  ASSERT_EQ(apps_->AddApplicationManifest(before.c_str(), false), vr::VRApplicationError_None);
  EXPECT_TRUE(apps_->GetApplicationAutoLaunch(kKey)) << "added again from the same folder";
  ASSERT_EQ(apps_->AddApplicationManifest(after.c_str(), false), vr::VRApplicationError_None);
  EXPECT_TRUE(apps_->GetApplicationAutoLaunch(kKey)) << "added from the new folder";
  // The old folder's manifest no longer holds the key, so removing it leaves the key alone.
  ASSERT_EQ(apps_->RemoveApplicationManifest(before.c_str()), vr::VRApplicationError_None);
  EXPECT_TRUE(apps_->IsApplicationInstalled(kKey));
  // Now the path that holds the key is removed, and the key goes with it.
  ASSERT_EQ(apps_->RemoveApplicationManifest(after.c_str()), vr::VRApplicationError_None);
  EXPECT_FALSE(apps_->IsApplicationInstalled(kKey));
}

// Where the runtime would start a program: its binary from the manifest for this system, made
// absolute, and the binary's folder; kept with the registration, so a moved folder still shows
// where the registration points.
TEST_F(SimApplicationsTest, TheLaunchPathsComeFromTheManifestAndOutliveIt) {
  // The expected binary path is worked out from the manifest's folder: pkg joined with
  // "bin/../tool" gives pkg/bin/../tool, which tidies to pkg/tool. No bin folder is ever created,
  // so the result cannot depend on one. The Windows entry is there to be passed over.
  const std::string manifest = writeFile(
      "pkg/app.vrmanifest", std::string(R"({"applications": [{"app_key": ")") + kKey +
                                R"(", "binary_path_linux": "bin/../tool", "binary_path_windows": )"
                                R"("tool.exe", "is_dashboard_overlay": true}]})");
  const std::string bare = writeFile("bare/app.vrmanifest", manifestText("test.bare"));
  ASSERT_EQ(apps_->AddApplicationManifest(manifest.c_str(), false), vr::VRApplicationError_None);
  ASSERT_EQ(apps_->AddApplicationManifest(bare.c_str(), false), vr::VRApplicationError_None);
  // Deleted before the restart, so the answers below can come only from what the registry kept.
  fs::remove_all(root_ / "pkg");
  restartRuntime();

  struct Case {
    const char* key;
    vr::EVRApplicationProperty property;
    // The length the call is told, which may be less than the real buffer, always 4096 bytes here.
    uint32_t bufferLength;
    std::string value;
    vr::EVRApplicationError error;
  };
  const std::string binary = (root_ / "pkg" / "tool").string();
  const std::string folder = (root_ / "pkg").string();
  // The value is the full answer even in the BufferTooSmall row, because the size needed is still
  // reported there. An empty value means that there is nothing to report and the size is 0.
  const Case cases[] = {
      {kKey, vr::VRApplicationProperty_BinaryPath_String, 4096, binary,
       vr::VRApplicationError_None},
      {kKey, vr::VRApplicationProperty_WorkingDirectory_String, 4096, folder,
       vr::VRApplicationError_None},
      {kKey, vr::VRApplicationProperty_BinaryPath_String, 4, binary,
       vr::VRApplicationError_BufferTooSmall},
      {"test.bare", vr::VRApplicationProperty_BinaryPath_String, 4096, "",
       vr::VRApplicationError_PropertyNotSet},
      {"test.unknown", vr::VRApplicationProperty_WorkingDirectory_String, 4096, "",
       vr::VRApplicationError_UnknownApplication},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.property));
    // Filled with a visible letter, so an empty result proves that the call wrote a terminator at
    // the front instead of leaving the buffer alone.
    std::string buffer(4096, 'x');
    vr::EVRApplicationError error = vr::VRApplicationError_None;
    const uint32_t size = apps_->GetApplicationPropertyString(c.key, c.property, buffer.data(),
                                                              c.bufferLength, &error);
    EXPECT_EQ(error, c.error);
    // The size counts the terminating null: a path of 20 characters needs 21.
    EXPECT_EQ(size, c.value.empty() ? 0u : c.value.size() + 1) << "the size it needs";
    // On an error the caller gets an empty string, not a cut-off path; with a length of 4, the
    // first three characters must not appear.
    EXPECT_EQ(std::string(buffer.c_str()),
              error == vr::VRApplicationError_None ? c.value : std::string());
  }
}

// A registry file that lists one key twice (edited by hand, say) is read with the first entry
// only, so removing that entry's manifest leaves no second registration of the key behind.
TEST_F(SimApplicationsTest, AKeyListedTwiceInTheRegistryIsReadOnce) {
  const std::string first = writeFile("first/app.vrmanifest", manifestText(kKey));
  const std::string second = writeFile("second/app.vrmanifest", manifestText(kKey));
  // Builds one registry entry. The two entries differ in manifest path and auto-launch flag, so
  // the flag read back tells which one was used.
  const auto entry = [](const std::string& manifest, const char* autoLaunch) {
    return std::string(R"({"app_key": ")") + kKey + R"(", "manifest": ")" + manifest +
           R"(", "is_dashboard_overlay": true, "auto_launch": )" + autoLaunch + "}";
  };
  writeFile("config/vrsim_applications.json",
            R"({"applications": [)" + entry(first, "true") + ", " + entry(second, "false") + "]}");
  // The fixture connected before this file existed, so the runtime has to start afresh to read it.
  restartRuntime();
  // True comes from the first entry; had the second replaced it, this would be false.
  EXPECT_TRUE(apps_->GetApplicationAutoLaunch(kKey));
  ASSERT_EQ(apps_->RemoveApplicationManifest(first.c_str()), vr::VRApplicationError_None);
  EXPECT_FALSE(apps_->IsApplicationInstalled(kKey));
}

TEST_F(SimApplicationsTest, CallsAreRecordedAndOthersAreUnexpected) {
  allowUnexpectedCalls();  // one is made on purpose
  const std::string manifest = writeFile("app.vrmanifest", manifestText(kKey));
  // Drops the calls recorded so far, so that index 0 below is the AddApplicationManifest call.
  sim().clearTrace();
  apps_->AddApplicationManifest(manifest.c_str(), false);
  apps_->SetApplicationAutoLaunch("test.unknown", true);
  // Answers 0 although one application has just been registered: this is the call made on purpose
  // that the trace marks as unexpected.
  EXPECT_EQ(apps_->GetApplicationCount(), 0u);

  const std::vector<sim::Call> calls = trace();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "AddApplicationManifest");
  // Arguments are recorded as text: strings in quotes, bools as words, with a comma and a space
  // between them.
  EXPECT_EQ(calls[0].args, "\"" + manifest + "\", false");
  EXPECT_EQ(calls[0].result, "VRApplicationError_None");
  EXPECT_EQ(calls[1].args, "\"test.unknown\", true");
  // A call that is refused is recorded too, with its error as the result.
  EXPECT_EQ(calls[1].result, "VRApplicationError_UnknownApplication");
  EXPECT_EQ(calls[2].method, "GetApplicationCount");
  EXPECT_TRUE(calls[2].unexpected);
  EXPECT_FALSE(calls[0].unexpected);
}

// A background application joins only a session (vrsim-session's file says it runs), as the
// runtime must be started for one; when the session quits, it gets one VREvent_Quit through the
// system interface, the only one it polls.
TEST_F(SimApplicationsTest, ABackgroundApplicationJoinsOnlyASessionAndHearsItQuit) {
  // SetUp connected as a utility, so that connection has to end before joining as another
  // application type.
  vr::VR_Shutdown();
  vr::EVRInitError error = vr::VRInitError_None;
  vr::VR_Init(&error, vr::VRApplication_Background);
  EXPECT_EQ(error, vr::VRInitError_Init_NoServerForBackgroundApp);

  // The file alone makes the difference: the same VR_Init that was refused above now succeeds,
  // with no reset of the runtime in between.
  writeFile("config/vrsim_session", "running\n");
  vr::VR_Init(&error, vr::VRApplication_Background);
  ASSERT_EQ(error, vr::VRInitError_None);
  vr::IVRSystem* system = vr::VRSystem();
  ASSERT_NE(system, nullptr);
  vr::VREvent_t event{};
  // While the session is running there is no event waiting, so a quit heard later must come from
  // the changed file.
  EXPECT_FALSE(system->PollNextEvent(&event, sizeof event));

  writeFile("config/vrsim_session", "quitting\n");
  // Looked at every 50 ms on the real clock: a generous bound.
  bool heard = false;
  // 400 rounds of 5 ms make at least 2 seconds, some 40 times the 50 ms interval. The loop ends as
  // soon as the event arrives.
  for (int i = 0; i < 400 && !heard; ++i) {
    // A record of another size takes nothing.
    EXPECT_FALSE(system->PollNextEvent(&event, sizeof event - 4));
    // Still gets the event after the wrong-sized poll just before it, which must not have used it
    // up.
    heard = system->PollNextEvent(&event, sizeof event);
    if (!heard) usleep(5000);
  }
  ASSERT_TRUE(heard);
  EXPECT_EQ(event.eventType, vr::VREvent_Quit);
  system->AcknowledgeQuit_Exiting();
  // The file still says quitting at this point, so the runtime has to remember that it has already
  // told this application.
  EXPECT_FALSE(system->PollNextEvent(&event, sizeof event)) << "one quit, not one a poll";
  EXPECT_EQ(callsOf(trace(), "AcknowledgeQuit_Exiting").size(), 1u);
  vr::VR_Shutdown();
  connect();  // as the fixture's end expects
}

}  // namespace
