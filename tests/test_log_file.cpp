// The program's log on the real file system: its first lines, the time on each, the repeats
// folded into a count, the cap with one previous file, a second copy left out, and the failures
// that cost one line on standard error and nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/output_lines.h"
#include "platform/log_file.h"
#include "platform/log_file_os.h"

#if defined(_WIN32)
#include "platform/win32_text.h"
#else
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A folder of the test's own, removed afterwards with the log closed.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / ("gaze-log-test-" + std::string(info->name()) + "-" +
                                           std::to_string(std::random_device{}()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    platform::closeLog();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string logPath() const { return (folder_ / "gaze-test.log").string(); }

  bool start() {
    return platform::startProgramLog("gaze-test", {platform::LogChoice::Kind::kFile, logPath()});
  }

  fs::path folder_;
};

std::string readAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The log's lines without their times (each is checked to have one) and without line ends.
std::vector<std::string> loggedTexts(const fs::path& path) {
  static const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$)");
  std::vector<std::string> texts;
  std::istringstream lines(readAll(path));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
    texts.push_back(match.size() > 1 ? match[1].str() : line);
  }
  return texts;
}

// The texts after the first lines that every log starts with.
std::vector<std::string> textsAfterStart(const fs::path& path) {
  std::vector<std::string> texts = loggedTexts(path);
  EXPECT_GE(texts.size(), 3u);
  texts.erase(texts.begin(), texts.begin() + std::min<std::size_t>(3, texts.size()));
  return texts;
}

TEST_F(LogFileTest, StartsWithTheFactsAndTakesThePrintedLinesOnly) {
  ASSERT_TRUE(start());
  writeLine(stdout, "printed on standard output, ", "with a detail");
  writeErrLine("printed on standard error: ", "detail");
  std::FILE* other = std::tmpfile();
  ASSERT_NE(other, nullptr);
  writeLine(other, "written to a file of the tool's own");
  std::fclose(other);
  platform::closeLog();

  const std::vector<std::string> texts = loggedTexts(logPath());
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_TRUE(std::regex_match(texts[0], std::regex("gaze-test [0-9.]+ started"))) << texts[0];
  EXPECT_THAT(texts[1], HasSubstr("program: "));
  EXPECT_THAT(texts[1], HasSubstr("test_log_file"));
  EXPECT_EQ(texts[2], "working directory: " + fs::current_path().string());
  EXPECT_EQ(texts[3], "printed on standard output, with a detail");
  EXPECT_EQ(texts[4], "printed on standard error: detail");
}

TEST_F(LogFileTest, FoldsARepeatedLineIntoACountWrittenWhenAnotherComesOrAtTheCap) {
  const std::string cap = std::to_string(platform::kLogRepeatCap);
  struct Case {
    std::vector<std::pair<std::string, std::uint64_t>> printed;  // a line and how many times
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {{{"A", 3}, {"B", 1}}, {"A", "(the line before came 2 more times)", "B"}},
      {{{"A", 1}, {"B", 1}, {"A", 1}}, {"A", "B", "A"}},
      // The count left over when the log closes is not lost.
      {{{"A", 2}}, {"A", "(the line before came 1 more time)"}},
      // A line printed each pass still shows, every so many repeats, that it goes on.
      {{{"A", platform::kLogRepeatCap + 1}, {"B", 1}},
       {"A", "(the line before came " + cap + " more times)", "B"}},
      {{{"A", platform::kLogRepeatCap + 2}},
       {"A", "(the line before came " + cap + " more times)",
        "(the line before came 1 more time)"}},
  };
  for (const Case& c : cases) {
    fs::remove(logPath());
    ASSERT_TRUE(start());
    for (const auto& [line, times] : c.printed) {
      for (std::uint64_t i = 0; i < times; ++i) {
        platform::writeLogLine(line);
      }
    }
    platform::closeLog();
    EXPECT_THAT(textsAfterStart(logPath()), ElementsAreArray(c.logged))
        << "first printed: " << c.printed.front().first << " x" << c.printed.front().second;
  }
}

TEST_F(LogFileTest, StartsOverAtTheCapKeepingOnePreviousFile) {
  ASSERT_TRUE(start());
  // Distinct lines of about 200 bytes, for two and a half caps: the file starts over twice.
  const std::string padding(180, '.');
  const int lines = static_cast<int>(5 * platform::kLogCapBytes / 2 / 200);
  for (int i = 0; i < lines; ++i) {
    platform::writeLogLine("line " + std::to_string(i) + " ", padding);
  }
  platform::closeLog();

  const fs::path previous = platform::previousLogPath(logPath());
  ASSERT_TRUE(fs::exists(previous));
  EXPECT_FALSE(fs::exists(logPath() + ".2"));
  EXPECT_LE(fs::file_size(previous), platform::kLogCapBytes);
  EXPECT_LE(fs::file_size(logPath()), platform::kLogCapBytes);
  EXPECT_GT(fs::file_size(previous), platform::kLogCapBytes - 400);

  // The two files hold the last lines in order, none lost at the turn.
  std::vector<std::string> kept = loggedTexts(previous);
  const std::vector<std::string> current = loggedTexts(logPath());
  kept.insert(kept.end(), current.begin(), current.end());
  ASSERT_FALSE(kept.empty());
  const int first = std::stoi(kept.front().substr(5));
  EXPECT_GT(first, 0);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i], "line " + std::to_string(first + static_cast<int>(i)) + " " + padding);
  }
  EXPECT_EQ(first + static_cast<int>(kept.size()), lines);
}

TEST_F(LogFileTest, AFolderThatCannotBeMadeCostsOneLineOnStandardError) {
  // A file where the log's folder would be: no user, root included, can make the folder there.
  std::ofstream(folder_ / "a-file") << "not a folder";
  const std::string path = (folder_ / "a-file" / "logs" / "gaze-test.log").string();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(platform::startProgramLog("gaze-test", {platform::LogChoice::Kind::kFile, path}));
  writeLine(stderr, "a line printed after it");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::MatchesRegex(
                       "gaze-test: cannot open the log .*; the run goes on without a log\r?\n"
                       "a line printed after it\r?\n"));
  EXPECT_FALSE(fs::exists(folder_ / "a-file" / "logs"));
}

TEST_F(LogFileTest, ALogRemovedWhileOpenIsMadeAgainOrCostsOneLine) {
  struct Case {
    const char* what;
    bool blockTheName;  // a folder put where the log was: it cannot be made again
  };
  const Case cases[] = {
    // Windows itself refuses the removal (the log then simply goes on); other systems, Wine
    // among them, let it happen.
    {"removed", false},
#if !defined(_WIN32)
    {"removed, a folder in its place", true},
#endif
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(start());
    platform::writeLogLine("before");
    std::error_code ignored;
    fs::remove(logPath(), ignored);
    if (c.blockTheName) {
      fs::create_directory(logPath());
    }
    ::testing::internal::CaptureStderr();
    platform::writeLogLine("after");
    platform::writeLogLine("and later");
    const std::string err = ::testing::internal::GetCapturedStderr();
    platform::closeLog();
    if (c.blockTheName) {
      EXPECT_THAT(err, ::testing::MatchesRegex(
                           "gaze-test: the log was removed and cannot be made again: .*; the run "
                           "goes on without a log\n"))
          << c.what;
    } else {
      EXPECT_THAT(err, IsEmpty()) << c.what;
      const std::vector<std::string> texts = loggedTexts(logPath());
      ASSERT_GE(texts.size(), 2u) << c.what;
      EXPECT_EQ(texts[texts.size() - 2], "after") << c.what;
      EXPECT_EQ(texts.back(), "and later") << c.what;
    }
    fs::remove(logPath(), ignored);
  }
}

TEST_F(LogFileTest, ASecondCopyOfTheProgramFindsTheLogTaken) {
  ASSERT_TRUE(start());
  platform::log_os::FileHandle second = platform::log_os::kNoFile;
  std::uint64_t size = 0;
  std::string errorText;
  EXPECT_EQ(platform::log_os::openForAppend(logPath(), second, size, errorText),
            platform::log_os::OpenStatus::kTaken);
  platform::closeLog();
  ASSERT_EQ(platform::log_os::openForAppend(logPath(), second, size, errorText),
            platform::log_os::OpenStatus::kOpen)
      << errorText;
  platform::log_os::closeFile(second);
}

#if !defined(_WIN32)
TEST_F(LogFileTest, AFullDiskCostsOneLineOnStandardErrorAndTheLogEnds) {
  ASSERT_TRUE(start());
  // A file-size limit just past what is written: the next write fails as on a full disk.
  const std::uint64_t written = fs::file_size(logPath());
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(written + 10), before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ::testing::internal::CaptureStderr();
  platform::writeLogLine("a line longer than the room that is left");
  platform::writeLogLine("a line after it");
  const std::string err = ::testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_THAT(err, ::testing::MatchesRegex(
                       "gaze-test: cannot write the log .*: File too large; the run goes on "
                       "without a log\n"));
}
#endif

// Sets or (for a null value) clears one environment variable for the rest of the test.
void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
  std::wstring wideName;
  std::wstring wideValue;
  ASSERT_TRUE(platform::win32::widenUtf8(name, wideName));
  if (value != nullptr) {
    ASSERT_TRUE(platform::win32::widenUtf8(value, wideValue));
  }
  ASSERT_TRUE(SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr) ||
              value == nullptr);
#else
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

TEST(LogPlace, FollowsTheEnvironment) {
  struct Case {
    const char* folderVariable;  // GAZE_OVERLAY_LOG_DIR
    const char* stateVariable;   // XDG_STATE_HOME, or LOCALAPPDATA on Windows
    const char* home;            // HOME (not asked on Windows)
    platform::LogPlace place;
    const char* path;
  };
  const Case cases[] = {
#if defined(_WIN32)
    {nullptr, "C:\\Users\\u\\AppData\\Local", nullptr, platform::LogPlace::kFile,
     "C:\\Users\\u\\AppData\\Local\\gaze-overlay\\gaze-test.log"},
    {nullptr, "C:\\Users\\\xc3\xa9\\AppData\\Local\\", nullptr, platform::LogPlace::kFile,
     "C:\\Users\\\xc3\xa9\\AppData\\Local\\gaze-overlay\\gaze-test.log"},
    {"D:\\logs", "C:\\Users\\u\\AppData\\Local", nullptr, platform::LogPlace::kFile,
     "D:\\logs\\gaze-test.log"},
    {nullptr, nullptr, nullptr, platform::LogPlace::kUnknown, ""},
#else
    {nullptr, "/s/state", "/h", platform::LogPlace::kFile, "/s/state/gaze-overlay/gaze-test.log"},
    {nullptr, nullptr, "/h", platform::LogPlace::kFile,
     "/h/.local/state/gaze-overlay/gaze-test.log"},
    // A relative XDG_STATE_HOME is ignored, as its rules ask.
    {nullptr, "state", "/h", platform::LogPlace::kFile,
     "/h/.local/state/gaze-overlay/gaze-test.log"},
    {"/var/tmp/logs/", "/s/state", "/h", platform::LogPlace::kFile, "/var/tmp/logs/gaze-test.log"},
    {nullptr, nullptr, nullptr, platform::LogPlace::kUnknown, ""},
#endif
    {"none", nullptr, nullptr, platform::LogPlace::kOff, ""},
  };
  for (const Case& c : cases) {
    setVariable(platform::kLogFolderVariable, c.folderVariable);
#if defined(_WIN32)
    setVariable("LOCALAPPDATA", c.stateVariable);
#else
    setVariable("XDG_STATE_HOME", c.stateVariable);
    setVariable("HOME", c.home);
#endif
    std::string path;
    std::string errorText;
    EXPECT_EQ(platform::programLogPathUtf8("gaze-test", path, errorText), c.place)
        << (c.stateVariable ? c.stateVariable : "(unset)");
    EXPECT_EQ(path, c.path);
  }
}

}  // namespace
