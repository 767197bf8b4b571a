// The registration tool without the runtime: its manifest against its key, its command line, and
// the checks of --status on folders laid out as a package would be, good and broken.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/program_path.h"
#include "tools/common/bridge_launch.h"
#include "tools/common/saved_options.h"
#include "tools/register/register_app_key.h"
#include "tools/register/register_checks.h"
#include "tools/register/register_logs.h"
#include "tools/register/register_options.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The runtime starts both programs from the manifest: the overlay as it is, the bridge with the
// option that makes it take its saved options and end with the runtime.
TEST(RegisterManifest, DeclaresTheOverlayAndTheBridgeAsDashboardOverlaysStartedFromBesideIt) {
  // Reads the manifest from the source tree, so the test needs no installed package. A file that
  // cannot be opened makes the parse fail, and the ASSERT ends the test there.
  std::ifstream file(fs::path(GAZE_TEST_SOURCE_DIR) / "app" / kManifestFileName);
  Json::Value root;
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), file, &root, &errors)) << errors;
  struct Entry {
    const char* key;
    const char* program;
    // Null means the manifest entry must have no "arguments" member at all.
    const char* arguments;
  };
  // Entries are compared by index, so this order must match the order of "applications" in the
  // manifest.
  const Entry entries[] = {{kAppKey, "gaze-overlay", nullptr},
                           {kBridgeAppKey, "gaze-osc-bridge", kBridgeWithRuntimeOption}};
  // Fatal on a mismatch, because the loop below pairs both lists by index.
  ASSERT_EQ(root["applications"].size(), std::size(entries));
  for (Json::ArrayIndex i = 0; i < std::size(entries); ++i) {
    const Json::Value& app = root["applications"][i];
    SCOPED_TRACE(entries[i].key);
    EXPECT_EQ(app["app_key"].asString(), entries[i].key);
    EXPECT_EQ(app["launch_type"].asString(), "binary");
    EXPECT_EQ(app["binary_path_windows"].asString(), std::string(entries[i].program) + ".exe");
    EXPECT_EQ(app["binary_path_linux"].asString(), entries[i].program);
    if (entries[i].arguments == nullptr) {
      // Asks for the member itself, since asString() on an absent one gives the same empty text as
      // an empty string would.
      EXPECT_FALSE(app.isMember("arguments"));
    } else {
      EXPECT_EQ(app["arguments"].asString(), entries[i].arguments);
    }
    // asBool() also converts numbers and null, so isBool() is checked first: a manifest that said
    // 1 in place of true would fail here.
    EXPECT_TRUE(app["is_dashboard_overlay"].isBool() && app["is_dashboard_overlay"].asBool());
    EXPECT_THAT(app["strings"]["en_us"]["name"].asString(), Not(IsEmpty()));
    EXPECT_THAT(app["strings"]["en_us"]["description"].asString(), Not(IsEmpty()));
  }
}

// Each row is one command line with its expected outcome. Options may be combined where they
// belong together, as --update with --with-bridge, while contradictory pairs such as --remove with
// --status are errors.
TEST(RegisterOptions, NoOptionRegistersAndBadArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    CommandLineStatus status;
    // Compared just for kRun rows; in the help, version and error rows it is a filler.
    RegisterAction action;
  };
  const Case cases[] = {
      {{}, CommandLineStatus::kRun, RegisterAction::kRegister},
      {{"--remove"}, CommandLineStatus::kRun, RegisterAction::kRemove},
      {{"--status"}, CommandLineStatus::kRun, RegisterAction::kStatus},
      {{"--help"}, CommandLineStatus::kHelp, RegisterAction::kRegister},
      {{"--version"}, CommandLineStatus::kVersion, RegisterAction::kRegister},
      {{"--remove", "--status"}, CommandLineStatus::kError, RegisterAction::kRegister},
      {{"--bogus"}, CommandLineStatus::kError, RegisterAction::kRegister},
      {{"extra"}, CommandLineStatus::kError, RegisterAction::kRegister},
      {{"--with-bridge", "--listen", "9001", "--quiet"},
       CommandLineStatus::kRun,
       RegisterAction::kRegister},
      {{"--update", "--with-bridge"}, CommandLineStatus::kRun, RegisterAction::kRegister},
      {{"--without-bridge"}, CommandLineStatus::kRun, RegisterAction::kRegister},
      // The bridge's own parser judges what follows --with-bridge, now and not at the runtime's
      // start; what only the runtime may pass is not saved.
      {{"--with-bridge", "--listen", "no-port"},
       CommandLineStatus::kError,
       RegisterAction::kRegister},
      {{"--with-bridge", "--bogus"}, CommandLineStatus::kError, RegisterAction::kRegister},
      {{"--with-bridge", "--with-runtime"}, CommandLineStatus::kError, RegisterAction::kRegister},
      {{"--with-bridge", "--help"}, CommandLineStatus::kError, RegisterAction::kRegister},
      {{"--status", "--with-bridge"}, CommandLineStatus::kError, RegisterAction::kRegister},
      {{"--remove", "--without-bridge"}, CommandLineStatus::kError, RegisterAction::kRegister},
      {{"--without-bridge", "--with-bridge"}, CommandLineStatus::kError, RegisterAction::kRegister},
  };
  for (const Case& c : cases) {
    // The trace shows the first argument alone, so several rows share the label "--with-bridge";
    // the printed status and text tell them apart.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const ParsedCommandLine<RegisterOptions> parsed = parseRegisterArgs(c.args);
    EXPECT_EQ(parsed.status, c.status);
    if (c.status == CommandLineStatus::kRun) {
      EXPECT_EQ(parsed.options.action, c.action);
    } else if (c.status == CommandLineStatus::kHelp) {
      EXPECT_THAT(parsed.text, HasSubstr("--status"));
      EXPECT_THAT(parsed.text, HasSubstr("Exit codes:"));
    } else {
      // Version and error rows both land here: either outcome must come with some text to print.
      EXPECT_THAT(parsed.text, Not(IsEmpty()));
    }
  }
}

// The line splits at --with-bridge: --update before it belongs to the register tool, and the four
// arguments after it arrive in bridgeOptions unchanged and in order, without --with-bridge itself.
TEST(RegisterOptions, WithBridgeHandsTheRestOfTheLineToTheBridge) {
  const ParsedCommandLine<RegisterOptions> parsed = parseRegisterArgs(
      {"--update", "--with-bridge", "--listen", "9001", "--forward", "127.0.0.1:9000"});
  ASSERT_EQ(parsed.status, CommandLineStatus::kRun) << parsed.text;
  EXPECT_EQ(parsed.options.bridge, BridgeChoice::kStart);
  EXPECT_TRUE(parsed.options.update);
  EXPECT_EQ(parsed.options.bridgeOptions,
            (std::vector<std::string>{"--listen", "9001", "--forward", "127.0.0.1:9000"}));
}

// What the register tool saves, the bridge reads back as it was, whichever system edited the file
// last; what a line cannot hold is refused before anything is written.
TEST(SavedBridgeOptions, ReadBackAsWrittenAndRefuseWhatALineCannotHold) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const fs::path folder =
      fs::path(testing::TempDir()) / ("saved-options-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / kBridgeOptionsFileName).string();
  std::string errorText;
  // The last option holds a space, which must survive as part of one option in the file and needs
  // quotes when the options are shown as one line of text.
  const std::vector<std::string> options = {"--listen", "0.0.0.0:9001", "--forward",
                                            "[::1]:9000 x"};
  ASSERT_TRUE(writeSavedOptions(path, options, errorText)) << errorText;
  std::vector<std::string> read;
  ASSERT_EQ(readSavedOptions(path, read, errorText), SavedOptionsStatus::kRead) << errorText;
  EXPECT_EQ(read, options);
  // The quotes belong to the displayed text, not to the option: the comparison above has just
  // shown the value without them.
  EXPECT_EQ(savedOptionsText(read), "--listen 0.0.0.0:9001 --forward \"[::1]:9000 x\"");

  // Binary mode keeps the \r\n exactly as given on every system. The input covers a comment, a
  // blank line, Windows line ends and a last line with no line end. The temporary stream closes at
  // the end of this statement, so the bytes are in the file before it is read.
  std::ofstream(path, std::ios::binary) << "# edited by hand\r\n--quiet\r\n\r\n--replace";
  ASSERT_EQ(readSavedOptions(path, read, errorText), SavedOptionsStatus::kRead);
  // The vector still held four options from the first read, so this also shows that a read
  // replaces its content and does not append.
  EXPECT_EQ(read, (std::vector<std::string>{"--quiet", "--replace"}));

  // Each value would change meaning when read back: "a\nb" would become two options, an empty one
  // would be skipped as a blank line, and "#x" would be taken for a comment.
  for (const std::string& bad : {std::string("a\nb"), std::string(), std::string("#x")}) {
    EXPECT_FALSE(writeSavedOptions(path, {"--listen", bad}, errorText)) << bad;
  }
  // Reads the file again after the three refusals: the two hand-written options must still be
  // there, so a refused write neither truncates nor partly fills it.
  ASSERT_EQ(readSavedOptions(path, read, errorText), SavedOptionsStatus::kRead);
  EXPECT_EQ(read, (std::vector<std::string>{"--quiet", "--replace"})) << "left as it was";

  fs::remove_all(folder);
  EXPECT_EQ(readSavedOptions(path, read, errorText), SavedOptionsStatus::kAbsent);
}

// A package folder: manifest, two pictures, client library, each of which a test may break.
class RegisterChecks : public ::testing::Test {
 protected:
  // Builds a folder that passes the checks. Process id and test name make the path unique, and
  // anything left there is removed first. Tests also call this directly to get a fresh folder in
  // mid-test, so it must stay repeatable.
  void SetUp() override {
    const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::path(testing::TempDir()) / ("register-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(root_);
    fs::create_directories(root_ / "assets");
    write("gaze-overlay.vrmanifest", "{}");
    // The eight bytes are the PNG signature, and "rest" stands for the picture data. The check
    // accepts this, so a test needs no real image.
    write("assets/gaze_cursor.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    write("assets/gaze_target.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    write(platform::clientLibraryFileName(), "library");
    // The folder is derived from the path of a program inside it; no file of that name is created
    // here.
    folder_ = programFolderOf((root_ / "gaze-overlay-register").string());
  }
  void TearDown() override { fs::remove_all(root_); }

  // Replaces the whole content of the file. Its parent folder must already exist, and the bytes
  // are on disk when the call returns because the temporary stream has closed.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }

  // The tests rely on the order of the results: 0 is the manifest, 1 the cursor picture, 2 the
  // target picture, 3 the client library.
  std::vector<StatusCheck> fileChecks() { return checkProgramFolder(folder_); }

  fs::path root_;
  ProgramFolder folder_;
};

TEST_F(RegisterChecks, ACompleteFolderPassesEveryFileCheck) {
  EXPECT_EQ(folder_.manifestPath, (root_ / "gaze-overlay.vrmanifest").string());
  EXPECT_THAT(manifestProblem(folder_.manifestPath), IsEmpty());
  for (const StatusCheck& check : fileChecks()) EXPECT_TRUE(check.ok) << check.text;
}

// Windows has no FIFO that a path in a folder can name.
#if defined(_WIN32)
constexpr bool kPathsNameFifos = false;
// Exists so that the shared test code compiles; the test skips its FIFO rows before calling it.
bool makeFifo(const fs::path&) { return false; }
#else
constexpr bool kPathsNameFifos = true;
bool makeFifo(const fs::path& path) { return mkfifo(path.c_str(), 0600) == 0; }
#endif

// Every row damages one file in an otherwise complete folder, then expects exactly that file's
// check to fail with the given text and the others to pass.
TEST_F(RegisterChecks, EachBrokenFileIsNamedWithWhatIsWrong) {
  // What stands in the file's place; a FIFO with no writer would hang a blocking open for ever.
  enum class Entry { kFile, kFolder, kFifo };
  struct Case {
    const char* what;
    const char* file;
    const char* bytes;  // null: the file is removed (or replaced by `entry`)
    // Index into the results of fileChecks(), e.g. 2 for the target picture.
    std::size_t failing;
    const char* text;
    // Looked at just when `bytes` is null; kFile then means that nothing takes the removed file's
    // place.
    Entry entry = Entry::kFile;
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
      {"manifest a FIFO", "gaze-overlay.vrmanifest", nullptr, 0, "is not a regular file (a FIFO)",
       Entry::kFifo},
      {"cursor a FIFO", "assets/gaze_cursor.png", nullptr, 1,
       "assets/gaze_cursor.png is not a regular file (a FIFO)", Entry::kFifo},
      {"target a folder", "assets/gaze_target.png", nullptr, 2,
       "assets/gaze_target.png is not a regular file (a folder)", Entry::kFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the folder for each row, so the damage of one row cannot show up in the next.
    TearDown();
    SetUp();
    // Null and "" differ: null removes the file, giving "is missing", while "" leaves a file of
    // zero bytes, giving "is empty".
    if (c.bytes == nullptr) {
      fs::remove(root_ / c.file);
      if (c.entry == Entry::kFolder) fs::create_directory(root_ / c.file);
      if (c.entry == Entry::kFifo) {
        // Skips the row with its file already removed, which is harmless because the next row, or
        // the code after the loop, rebuilds the folder.
        if (!kPathsNameFifos) continue;
        ASSERT_TRUE(makeFifo(root_ / c.file));
      }
    } else {
      write(c.file, c.bytes);
    }
    const std::vector<StatusCheck> checks = fileChecks();
    for (std::size_t i = 0; i < checks.size(); ++i) {
      // For failing = 1 this wants checks 0, 2 and 3 to pass and 1 to fail, so a check that blames
      // a second file is caught too.
      EXPECT_EQ(checks[i].ok, i != c.failing) << checks[i].text;
    }
    EXPECT_THAT(checks[c.failing].text, HasSubstr(c.text));
  }
  TearDown();
  SetUp();
  // With the plain name gone, the library check can pass just by accepting the name with ".1"
  // added.
  fs::rename(root_ / platform::clientLibraryFileName(),
             root_ / (std::string(platform::clientLibraryFileName()) + ".1"));
  EXPECT_TRUE(fileChecks()[3].ok) << "a versioned name, as a package may ship the library";
  EXPECT_THAT(manifestProblem((root_ / "nothing.vrmanifest").string()),
              HasSubstr("nothing.vrmanifest is missing"));
}

// A final line end does not start another, empty line: "a\nb\nc\n" with a count of 2 gives b and
// c. An empty line at the front does count, and a count above the number of lines returns them
// all.
TEST(RegisterLogs, LastLinesOfALog) {
  struct Case {
    const char* text;
    std::size_t count;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 3, {}},
      {"a\nb\nc\n", 2, {"b", "c"}},
      {"a\r\nb\r\n", 5, {"a", "b"}},     // Windows line ends
      {"a\nb\nhalf", 2, {"b", "half"}},  // a line being written counts too
      {"\nx\n", 3, {"", "x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastLines(c.text, c.count), c.lines) << c.text;
  }
}

// Sets GAZE_OVERLAY_LOG_DIR, or removes it for an empty value.
void setLogFolderVariable(const std::string& value) {
#if defined(_WIN32)
  // An empty value removes the variable here, so this side needs no branch of its own.
  _putenv_s("GAZE_OVERLAY_LOG_DIR", value.c_str());  // the process's environment too
#else
  if (value.empty()) {
    unsetenv("GAZE_OVERLAY_LOG_DIR");
  } else {
    setenv("GAZE_OVERLAY_LOG_DIR", value.c_str(), 1);
  }
#endif
}

// The status's lines about the logs, with GAZE_OVERLAY_LOG_DIR set to `folder`.
std::vector<std::string> reportedLogLines(const std::string& folder) {
  // Must come before reportLogs, which takes the log folder from the environment.
  setLogFolderVariable(folder);
  std::FILE* out = std::tmpfile();
  // Not an ASSERT, because GoogleTest's fatal checks cannot be used in a function that returns a
  // value.
  EXPECT_NE(out, nullptr);
  // Both streams are the same file, so the lines come back in the order they were written,
  // whichever stream each went to.
  reportLogs(RegisterStreams{out, out});
  // C requires a repositioning between writing and reading one stream; it also takes the reading
  // back to the first line.
  std::rewind(out);
  std::vector<std::string> lines;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
    std::string line = buffer;
    // Drops the line end that fgets keeps. This counts on every reported line ending in one and
    // fitting the buffer.
    line.pop_back();
    lines.push_back(line);
  }
  std::fclose(out);
  // Removes the variable, so a later test does not inherit this folder.
  setLogFolderVariable("");
  return lines;
}

TEST_F(RegisterChecks, StatusNamesEachLogAndShowsTheLastLinesOfTheOverlaysAndTheBridges) {
  const fs::path logs = root_ / "logs";
  fs::create_directories(logs);
  std::ofstream overlay(logs / "gaze-overlay.log");
  for (int i = 1; i <= 20; ++i) {
    overlay << "2027-01-04 10:00:00.000 line " << i << "\n";
  }
  // Flushes the twenty lines to disk before the report reads the file.
  overlay.close();
  // This log exists and has content, yet the report is expected to give its path alone, without
  // any lines.
  std::ofstream(logs / "gaze-validate.log") << "2027-01-04 10:00:00.000 not shown\n";

  std::vector<std::string> expected{"log of gaze-overlay: " + (logs / "gaze-overlay.log").string() +
                                    ", its last lines:"};
  // Starts so that exactly kStatusLogLines lines remain up to 20: a value of 5 would give 16 to
  // 20. The constant must not exceed the 20 lines written above, and the cast keeps the
  // subtraction signed.
  for (int i = 21 - static_cast<int>(kStatusLogLines); i <= 20; ++i) {
    expected.push_back("  2027-01-04 10:00:00.000 line " + std::to_string(i));
  }
  // No file was written for this program, so its entry carries the note in place of last lines.
  expected.push_back("log of gaze-osc-bridge: " + (logs / "gaze-osc-bridge.log").string() +
                     " (none yet: the program has not run with this log)");
  expected.push_back("log of gaze-validate: " + (logs / "gaze-validate.log").string());
  EXPECT_EQ(reportedLogLines(logs.string()), expected);

  // The value "none" switches logging off and is not taken as a folder name: one line replaces the
  // entries of all three programs.
  EXPECT_THAT(reportedLogLines("none"),
              ::testing::ElementsAre("logs: off (GAZE_OVERLAY_LOG_DIR is none here)"));
}

}  // namespace
