// Files written whole, on every system: the place keeps its old file until the new one is
// complete, a failed write leaves nothing behind, and a place that cannot take a file is refused
// before anything is written, with the system's reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/output_file.h"
#include "tools/common/whole_file.h"

namespace {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(testing::TempDir()) /
              ("output-file-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // A place in the folder, by a name in UTF-8.
  std::string place(const std::string& name) const { return utf8Of(folder_ / pathOf(name)); }

  static void put(const std::string& path, const std::string& text) {
    std::ofstream(pathOf(path), std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_;
};

TEST_F(OutputFileTest, TheOldFileStaysUntilTheNewOneIsCompleteAndThenMakesWay) {
  // Latin and CJK letters: on Windows the name reaches the system as UTF-16.
  const std::string report = place("J\xC3\xB6rg \xE8\xA6\x96\xE7\xB7\x9A.json");
  put(report, "old report");

  platform::OutputFile file;
  std::string error;
  ASSERT_TRUE(platform::openOutputFile(report.c_str(), file, error)) << error;
  ASSERT_TRUE(platform::writeOutputFile(file, "new ", 4, error)) << error;
  ASSERT_TRUE(platform::writeOutputFile(file, "report", 6, error)) << error;
  EXPECT_EQ(read(report), "old report");
  EXPECT_EQ(entries(), 2u);  // the temporary file, beside its place
  ASSERT_TRUE(platform::commitOutputFile(file, error)) << error;
  EXPECT_EQ(read(report), "new report");
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(file.handle, -1);

  // A new file where there was none, through the stream.
  const std::string picture = place("picture.svg");
  ASSERT_TRUE(writeFileWhole(
      picture, [](std::ostream& out) { out << "<svg/>\n"; }, error))
      << error;
  EXPECT_EQ(read(picture), "<svg/>\n");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(OutputFileTest, AFailureHalfWayLeavesThePreviousFileAndNoTemporaryOne) {
  const std::string report = place("report.json");
  put(report, "old report");
  std::string error;
  // More than the stream's buffer, so that part of it has reached the temporary file.
  const auto halfWay = [](std::ostream& out) {
    out << std::string(200 * 1024, 'x');
    throw std::runtime_error("out of figures");
  };
  EXPECT_FALSE(writeFileWhole(report, halfWay, error));
  EXPECT_NE(error.find("out of figures"), std::string::npos) << error;
  EXPECT_EQ(read(report), "old report");
  EXPECT_EQ(entries(), 1u);

  platform::OutputFile file;
  ASSERT_TRUE(platform::openOutputFile(report.c_str(), file, error)) << error;
  ASSERT_TRUE(platform::writeOutputFile(file, "partial", 7, error)) << error;
  platform::discardOutputFile(file);
  platform::discardOutputFile(file);  // a second time does nothing
  EXPECT_EQ(read(report), "old report");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, ACheckedPlaceGivesItsAbsolutePathAndKeepsNothing) {
  const fs::path saved = fs::current_path();
  fs::current_path(folder_);
  std::string absolute;
  std::string error;
  const bool checked = platform::checkOutputFile("gaze-validation.json", absolute, error);
  fs::current_path(saved);
  ASSERT_TRUE(checked) << error;
  EXPECT_TRUE(pathOf(absolute).is_absolute()) << absolute;
  EXPECT_EQ(fs::canonical(pathOf(absolute).parent_path()), fs::canonical(folder_));
  EXPECT_EQ(pathOf(absolute).filename(), "gaze-validation.json");
  EXPECT_EQ(entries(), 0u);
}

TEST_F(OutputFileTest, APlaceThatCannotTakeAFileIsRefusedWithTheReason) {
  fs::create_directories(folder_ / "sub");
#if defined(_WIN32)
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  struct Case {
    std::string path;
    std::string reason;  // a part of the text
  };
  const Case cases[] = {
      {place("no-such-folder/report.json"), "cannot create a file in its folder: "},
      {place("sub"), "a folder"},
      {place("sub") + "/", "a folder"},
      {device, "device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string absolute;
    std::string error;
    EXPECT_FALSE(platform::checkOutputFile(c.path.c_str(), absolute, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    platform::OutputFile file;
    error.clear();
    EXPECT_FALSE(platform::openOutputFile(c.path.c_str(), file, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(file.handle, -1);
  }
  EXPECT_EQ(entries(), 1u);  // only the folder made above
}

}  // namespace
