// setCursorImage and setTargetImage against the stand-in runtime, each test in a fresh working
// folder of its own: which pictures reach the runtime, and what is said when they cannot.
#include "vr/overlay_images.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>

#include "tests/support/sim_fixture.h"
#include "vr/vr_lifetime.h"

namespace fs = std::filesystem;

namespace {

using sim_test::callsOf;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The two twins, so every case runs for both.
struct Twin {
  const char* name;
  bool (*setImage)(GazeOverlayApp&);
  OverlaySlot GazeOverlayApp::*slot;
  const char* relativePath;
  const char* fileName;
  const char* refusedText;
};

const Twin kTwins[] = {
    {"cursor", setCursorImage, &GazeOverlayApp::cursor, "assets/gaze_cursor.png", "gaze_cursor.png",
     "Error setting cursor texture: "},
    {"target", setTargetImage, &GazeOverlayApp::target, "assets/gaze_target.png", "gaze_target.png",
     "Error setting target texture: "},
};

// While it lives, the process acts as the unprivileged user "nobody" when it is the superuser,
// so that permissions are enforced on it; otherwise it changes nothing.
class ActingAsNobody {
 public:
  ActingAsNobody() : wasRoot_(geteuid() == 0 && seteuid(kNobody) == 0) {}
  ~ActingAsNobody() {
    if (wasRoot_ && seteuid(0) != 0) std::abort();
  }
  ActingAsNobody(const ActingAsNobody&) = delete;
  ActingAsNobody& operator=(const ActingAsNobody&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool wasRoot_;
};

class OverlayImagesTest : public sim_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    previousDir_ = fs::current_path();
  }

  void TearDown() override {
    leaveFolder();
    SimTest::TearDown();
  }

  // Starts a case of a table afresh: no connection, a reset runtime, a default record and a new
  // empty working folder named `stem` plus a random tail.
  void startCase(const std::u8string& stem = u8"gaze-images") {
    if (sim().connected()) vr::VR_Shutdown();
    sim().reset();
    app = GazeOverlayApp{};
    leaveFolder();
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
      fs::path candidate = fs::temp_directory_path() / stem;
      candidate += "-" + std::to_string(rng());
      if (fs::create_directory(candidate)) folder_ = candidate;
    }
    ASSERT_FALSE(folder_.empty());
    fs::current_path(folder_);
  }

  // Copies the project's pictures into ./assets.
  static void copyPictures() {
    fs::create_directory("assets");
    for (const Twin& twin : kTwins) {
      fs::copy_file(fs::path(GAZE_ASSETS_DIR) / twin.fileName, fs::path("assets") / twin.fileName);
    }
  }

  void connect() {
    ASSERT_TRUE(initVr(app));
    sim().clearTrace();
  }

  const sim::OverlayState& overlayState(const OverlaySlot& slot) {
    for (const sim::OverlayState& overlay : sim().overlays()) {
      if (overlay.handle == slot.handle) return overlay;
    }
    ADD_FAILURE() << "no overlay " << slot.handle;
    static const sim::OverlayState none;
    return none;
  }

  // How many calls of `method` concerned the overlay of `slot`.
  std::size_t callCount(const char* method, const OverlaySlot& slot) {
    std::size_t count = 0;
    for (const sim::Call& call : callsOf(trace(), method)) {
      if (call.handle == slot.handle) ++count;
    }
    return count;
  }

  // Every path the overlay of `slot` was offered, in the order offered.
  std::vector<std::string> offeredPaths(const OverlaySlot& slot) {
    std::vector<std::string> paths;
    for (const sim::Call& call : callsOf(trace(), "SetOverlayFromFile")) {
      if (call.handle != slot.handle) continue;
      // The arguments read: <handle>, "<path>", with quotes and backslashes escaped.
      std::string path;
      for (std::size_t i = call.args.find('"') + 1; i + 1 < call.args.size(); ++i) {
        if (call.args[i] == '\\') ++i;
        path += call.args[i];
      }
      paths.push_back(path);
    }
    return paths;
  }

  // Makes ./assets/gaze_cursor.png a symbolic link to `target`; false where links cannot be made.
  static bool linkCursorPictureTo(const char* target) {
    fs::create_directory("assets");
    std::error_code error;
    fs::create_symlink(target, "assets/gaze_cursor.png", error);
    return !error;
  }

  // Keeps `folder` out of everyone's reach until the case ends.
  void lockAway(const fs::path& folder) {
    locked_.push_back(fs::absolute(folder));
    fs::permissions(folder, fs::perms::none);
  }

  // Once connected, the cursor's picture cannot be asked about: one line with the path and a
  // reason, and the runtime is not asked.
  void expectCannotCheckCursor() {
    CaptureStderr();
    EXPECT_FALSE(setCursorImage(app));
    const std::string line = GetCapturedStderr();
    const std::string prefix = "Cannot check image file: assets/gaze_cursor.png: ";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    EXPECT_GT(line.size(), prefix.size() + 1) << "the reason is missing";
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
    EXPECT_TRUE(callsOf(trace(), "SetOverlayFromFile").empty());
  }

  GazeOverlayApp app;

 private:
  void leaveFolder() {
    std::error_code ignored;
    fs::current_path(previousDir_, ignored);
    for (const fs::path& locked : locked_) fs::permissions(locked, fs::perms::owner_all, ignored);
    locked_.clear();
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
    folder_.clear();
  }

  fs::path previousDir_;
  fs::path folder_;
  std::vector<fs::path> locked_;
};

TEST_F(OverlayImagesTest, AcceptedPicturesReachTheRuntimeAsAbsolutePathsThenGetTheirWidths) {
  struct Case {
    const char* name;
    bool changeWidths;
    float cursorWidthMeters;
    float targetWidthMeters;
  };
  const Case cases[] = {{"default widths", false, 0.05f, 0.3f},
                        {"widths changed in the record", true, 0.08f, 1.5f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    startCase();
    copyPictures();
    if (k.changeWidths) {
      app.cursor.widthMeters = k.cursorWidthMeters;
      app.target.widthMeters = k.targetWidthMeters;
    }
    connect();
    CaptureStderr();
    EXPECT_TRUE(setCursorImage(app));
    EXPECT_TRUE(setTargetImage(app));
    EXPECT_EQ(GetCapturedStderr(), "");

    const sim::OverlayState& cursor = overlayState(app.cursor);
    const sim::OverlayState& target = overlayState(app.target);
    EXPECT_EQ(cursor.imagePath, utf8(fs::current_path() / "assets" / "gaze_cursor.png"));
    EXPECT_EQ(target.imagePath, utf8(fs::current_path() / "assets" / "gaze_target.png"));
    EXPECT_EQ(cursor.widthMeters, k.cursorWidthMeters);
    EXPECT_EQ(target.widthMeters, k.targetWidthMeters);
    // Our own pictures decode: a small cursor and a large target.
    EXPECT_EQ(cursor.imageWidth, 128u);
    EXPECT_EQ(target.imageWidth, 512u);

    // Picture first, width only after it was accepted; nothing else.
    const std::vector<std::string> expectedOrder = {"SetOverlayFromFile", "SetOverlayWidthInMeters",
                                                    "SetOverlayFromFile",
                                                    "SetOverlayWidthInMeters"};
    EXPECT_EQ(sim_test::methodNames(trace()), expectedOrder);
  }
}

TEST_F(OverlayImagesTest, WorkingFolderWithNonAsciiNameReachesTheRuntimeAsUtf8) {
  startCase(u8"tête-überprüfung-視線");
  copyPictures();
  connect();
  for (const Twin& twin : kTwins) {
    SCOPED_TRACE(twin.name);
    CaptureStderr();
    EXPECT_TRUE(twin.setImage(app));
    EXPECT_EQ(GetCapturedStderr(), "");
    const std::string path = overlayState(app.*twin.slot).imagePath;
    EXPECT_NE(path.find("t\xC3\xAAte-\xC3\xBC"
                        "berpr\xC3\xBC"
                        "fung-\xE8\xA6\x96\xE7\xB7\x9A"),
              std::string::npos)
        << path;
    EXPECT_EQ(path, utf8(fs::current_path() / "assets" / twin.fileName));
  }
}

TEST_F(OverlayImagesTest, NothingAtThePathIsNotFoundAndTheRuntimeIsNotAsked) {
  struct Layout {
    const char* name;
    std::function<bool()> make;  // false when this system cannot make it
  };
  const Layout layouts[] = {
      {"no assets folder", [] { return true; }},
      {"assets folder without the picture", [] { return fs::create_directory("assets"); }},
      {"assets is a file, not a folder",
       [] { return fs::copy_file(fs::path(GAZE_ASSETS_DIR) / "gaze_cursor.png", "assets"); }},
  };
  for (const Layout& layout : layouts) {
    for (const Twin& twin : kTwins) {
      SCOPED_TRACE(std::string(layout.name) + ", " + twin.name);
      startCase();
      ASSERT_TRUE(layout.make());
      connect();
      CaptureStderr();
      EXPECT_FALSE(twin.setImage(app));
      EXPECT_EQ(GetCapturedStderr(),
                std::string("Image file not found: ") + twin.relativePath + "\n");
      EXPECT_TRUE(callsOf(trace(), "SetOverlayFromFile").empty());
      EXPECT_TRUE(callsOf(trace(), "SetOverlayWidthInMeters").empty());
    }
  }
}

TEST_F(OverlayImagesTest, DanglingLinkIsNotFound) {
  startCase();
  if (!linkCursorPictureTo("missing.png")) GTEST_SKIP() << "no symbolic links here";
  connect();
  CaptureStderr();
  EXPECT_FALSE(setCursorImage(app));
  EXPECT_EQ(GetCapturedStderr(), "Image file not found: assets/gaze_cursor.png\n");
}

TEST_F(OverlayImagesTest, RefusedPictureNamesTheRuntimesErrorAndSetsNoWidth) {
  struct Case {
    const char* name;
    // Spoils the picture of `twin` in ./assets, or the runtime; gives the error to expect.
    std::function<const char*(const Twin&)> spoil;
  };
  const Case cases[] = {
      {"a folder in place of the picture",
       [](const Twin& twin) {
         fs::remove(fs::path("assets") / twin.fileName);
         fs::create_directory(fs::path("assets") / twin.fileName);
         return "VROverlayError_UnableToLoadFile";
       }},
      {"a damaged picture",
       [](const Twin& twin) {
         fs::resize_file(fs::path("assets") / twin.fileName, 40);
         return "VROverlayError_InvalidTexture";
       }},
      {"the runtime refuses the call",
       [this](const Twin&) {
         sim::OverlayFault fault;
         fault.method = "SetOverlayFromFile";
         fault.error = vr::VROverlayError_RequestFailed;
         sim().addOverlayFault(fault);
         return "VROverlayError_RequestFailed";
       }},
  };
  for (const Case& k : cases) {
    for (const Twin& twin : kTwins) {
      SCOPED_TRACE(std::string(k.name) + ", " + twin.name);
      startCase();
      copyPictures();
      connect();
      const char* errorName = k.spoil(twin);
      CaptureStderr();
      EXPECT_FALSE(twin.setImage(app));
      EXPECT_EQ(GetCapturedStderr(), std::string(twin.refusedText) + errorName + "\n");
      // The runtime was offered the absolute path once and answered for itself.
      EXPECT_EQ(offeredPaths(app.*twin.slot),
                std::vector<std::string>{utf8(fs::current_path() / "assets" / twin.fileName)});
      EXPECT_EQ(callCount("SetOverlayWidthInMeters", app.*twin.slot), 0u);
      EXPECT_EQ(overlayState(app.*twin.slot).imagePath, "");
    }
  }
}

TEST_F(OverlayImagesTest, RefusedWidthStillCountsAsSet) {
  startCase();
  copyPictures();
  connect();
  sim::OverlayFault fault;
  fault.method = "SetOverlayWidthInMeters";
  sim().addOverlayFault(fault);
  CaptureStderr();
  EXPECT_TRUE(setCursorImage(app));
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(callCount("SetOverlayWidthInMeters", app.cursor), 1u);
}

TEST_F(OverlayImagesTest, WithoutAnOverlayInterfaceTheFileIsNotLookedAt) {
  // An empty folder: a look would say "Image file not found".
  startCase();
  for (const Twin& twin : kTwins) {
    SCOPED_TRACE(twin.name);
    CaptureStderr();
    EXPECT_FALSE(twin.setImage(app));
    EXPECT_EQ(GetCapturedStderr(), "");
  }
  EXPECT_TRUE(callsOf(trace(), "SetOverlayFromFile").empty());
}

TEST_F(OverlayImagesTest, LinkPointingAtItselfCannotBeChecked) {
  startCase();
  if (!linkCursorPictureTo("gaze_cursor.png")) GTEST_SKIP() << "no symbolic links here";
  connect();
  expectCannotCheckCursor();
}

TEST_F(OverlayImagesTest, AccessRefusedOnTheWayCannotBeChecked) {
  startCase();
  copyPictures();
  lockAway("assets");
  // Connected first, as the superuser: the build folder holding the runtime may be out of an
  // ordinary user's reach (a checkout under /root).
  connect();
  // Permission checks do not apply to the superuser: ask as an ordinary user instead.
  ActingAsNobody nobody;
  std::error_code error;
  (void)fs::status("assets/gaze_cursor.png", error);
  if (!error) GTEST_SKIP() << "access to a locked folder is not refused for this user";
  expectCannotCheckCursor();
}

}  // namespace
