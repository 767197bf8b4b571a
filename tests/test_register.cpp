// The registration tool without the runtime: its manifest against its key, its command line, and
// the checks of --status on folders laid out as a package would be, good and broken.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_path.h"
#include "register_app_key.h"
#include "register_checks.h"
#include "register_options.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The manifest is read from the source tree, while the key it is compared with comes from the
// tool's own header, so changing one of the two without the other fails here.
TEST(RegisterManifest, DeclaresTheToolsKeyAsADashboardOverlayStartedFromBesideIt) {
  std::ifstream file(fs::path(GAZE_TEST_SOURCE_DIR) / "app" / kManifestFileName);
  Json::Value root;
  std::string errors;
  // A file that cannot be opened also ends here, since parsing the failed stream returns false.
  // The assertion stops the test before the lookups below, which need a parsed root.
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), file, &root, &errors)) << errors;
  ASSERT_EQ(root["applications"].size(), 1u);
  const Json::Value& app = root["applications"][0];
  EXPECT_EQ(app["app_key"].asString(), kAppKey);
  EXPECT_EQ(app["launch_type"].asString(), "binary");
  EXPECT_EQ(app["binary_path_windows"].asString(), "gaze-overlay.exe");
  EXPECT_EQ(app["binary_path_linux"].asString(), "gaze-overlay");
  // The type is tested first because asBool also converts numbers: a 1 in the manifest would pass
  // without isBool, and a string would throw.
  EXPECT_TRUE(app["is_dashboard_overlay"].isBool() && app["is_dashboard_overlay"].asBool());
  // A missing language or name reads as a JSON null, whose asString is empty, so absence fails
  // this check just as an empty text does.
  EXPECT_THAT(app["strings"]["en_us"]["name"].asString(), Not(IsEmpty()));
  EXPECT_THAT(app["strings"]["en_us"]["description"].asString(), Not(IsEmpty()));
}

TEST(RegisterOptions, NoOptionRegistersAndBadArgumentsEndWithUsageAndCode2) {
  struct Case {
    std::vector<const char*> args;
    bool finished;
    RegisterAction action;
    // For finished rows the action is only a filler, since the loop compares it just for rows that
    // go on to do work.
    int exitCode;
  };
  const Case cases[] = {
      {{}, false, RegisterAction::kRegister, 0},
      {{"--remove"}, false, RegisterAction::kRemove, 0},
      {{"--status"}, false, RegisterAction::kStatus, 0},
      {{"--help"}, true, RegisterAction::kRegister, 0},
      {{"--remove", "--status"}, true, RegisterAction::kRegister, 2},
      {{"--bogus"}, true, RegisterAction::kRegister, 2},
      {{"extra"}, true, RegisterAction::kRegister, 2},
  };
  for (const Case& c : cases) {
    // As in main, the first entry is the program name. No null pointer follows the last argument
    // here, so the parser has to stop at argc.
    std::vector<const char*> argv = {"gaze-overlay-register"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const RegisterArgs parsed = parseRegisterArgs(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.finished, c.finished);
    EXPECT_EQ(parsed.exitCode, c.exitCode);
    if (!c.finished) {
      EXPECT_EQ(parsed.action, c.action);
    }
    // Bad arguments put everything on the error text and leave the output empty, while --help,
    // finished with code 0, puts its usage on the output.
    if (c.exitCode == 2) {
      EXPECT_THAT(parsed.err, StartsWith("gaze-overlay-register: "));
      EXPECT_THAT(parsed.err, HasSubstr("Usage: gaze-overlay-register"));
      EXPECT_THAT(parsed.out, IsEmpty());
    } else if (c.finished) {
      EXPECT_THAT(parsed.out, HasSubstr("--status"));
    }
  }
}

// A package folder: manifest, two pictures, client library, each of which a test may break.
class RegisterChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Process id and test name keep tests that run at the same time out of each other's folders;
    // remove_all then clears what an aborted run with the same id may have left.
    root_ = fs::path(testing::TempDir()) / ("register-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(root_);
    fs::create_directories(root_ / "assets");
    write("gaze-overlay.vrmanifest", "{}");
    // The eight signature bytes are followed by plain text, so these pictures pass only as long as
    // the check does not decode the image.
    write("assets/gaze_cursor.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    write("assets/gaze_target.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    write(platform::clientLibraryFileName(), "library");
    // The program file itself is never created; the folder is worked out from its path alone.
    folder_ = programFolderOf((root_ / "gaze-overlay-register").string());
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // check reads them. Opening truncates, which lets a test replace a file with a shorter or
    // empty one.
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }

  std::vector<StatusCheck> fileChecks() { return checkProgramFolder(folder_); }

  fs::path root_;
  ProgramFolder folder_;
};

TEST_F(RegisterChecks, ACompleteFolderPassesEveryFileCheck) {
  EXPECT_EQ(folder_.manifestPath, (root_ / "gaze-overlay.vrmanifest").string());
  EXPECT_THAT(manifestProblem(folder_.manifestPath), IsEmpty());
  for (const StatusCheck& check : fileChecks()) EXPECT_TRUE(check.ok) << check.text;
}

TEST_F(RegisterChecks, EachBrokenFileIsNamedWithWhatIsWrong) {
  struct Case {
    const char* what;
    const char* file;
    const char* bytes;  // null: the file is removed
    // Index into the result of fileChecks: 0 manifest, 1 cursor, 2 target, 3 client library.
    // Reordering the checks means changing these numbers.
    std::size_t failing;
    const char* text;
  };
  const Case cases[] = {
      {"manifest missing", "gaze-overlay.vrmanifest", nullptr, 0, "is missing"},
      {"manifest empty", "gaze-overlay.vrmanifest", "", 0, "is empty"},
      {"cursor missing", "assets/gaze_cursor.png", nullptr, 1, "assets/gaze_cursor.png is missing"},
      {"target not a PNG", "assets/gaze_target.png", "GIF89a....", 2,
       "assets/gaze_target.png is not a PNG"},
      {"cursor cut short", "assets/gaze_cursor.png", "\x89PN", 1,
       "assets/gaze_cursor.png is not a PNG"},
      {"library missing", platform::clientLibraryFileName(), nullptr, 3, "is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the complete folder under the same path, so damage from the previous row does not
    // carry over and one file at a time is broken.
    TearDown();
    SetUp();
    if (c.bytes == nullptr) {
      fs::remove(root_ / c.file);
    } else {
      write(c.file, c.bytes);
    }
    const std::vector<StatusCheck> checks = fileChecks();
    for (std::size_t i = 0; i < checks.size(); ++i) {
      // The other checks must still pass: with the cursor removed, index 1 fails while 0, 2 and 3
      // stay ok.
      EXPECT_EQ(checks[i].ok, i != c.failing) << checks[i].text;
    }
    EXPECT_THAT(checks[c.failing].text, HasSubstr(c.text));
  }
  // The last row removed the library, and the rename below would throw without a fresh copy to
  // move.
  TearDown();
  SetUp();
  fs::rename(root_ / platform::clientLibraryFileName(),
             root_ / (std::string(platform::clientLibraryFileName()) + ".1"));
  EXPECT_TRUE(fileChecks()[3].ok) << "a versioned name, as a package may ship the library";
  EXPECT_THAT(manifestProblem((root_ / "nothing.vrmanifest").string()),
              HasSubstr("nothing.vrmanifest is missing"));
}

}  // namespace
