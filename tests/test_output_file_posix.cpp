// Files written whole on POSIX: what may stand at the place (a FIFO, links of this user and of
// others), the permissions a replaced file keeps, and a disk that fills up half way.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/output_file.h"
#include "tools/common/whole_file.h"

namespace {

namespace fs = std::filesystem;

// Another user's number, for files and links this test gives away (as root only).
constexpr uid_t kOtherUser = 4242;

// Each test works in a folder of its own, named after the test and emptied first, so entries() can
// tell whether a refused or failed write left a temporary file behind.
class OutputFilePosixTest : public testing::Test {
 protected:
  // Whatever an interrupted run left is removed first, because the tests compare exact entry
  // counts. These overloads throw, so a folder that cannot be prepared fails the test here.
  void SetUp() override {
    folder_ = testing::TempDir() + "output-file-posix-" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The overload with an error code keeps a failed cleanup from throwing and turning a passed
    // test into a failed one.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string place(const std::string& name) const { return folder_ + "/" + name; }

  static void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts only what lies directly in the folder, not what is in its subfolders; a link or a FIFO
  // counts as one entry.
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }
  static bool writeText(const std::string& path, const std::string& text, std::string& error) {
    return writeFileWhole(
        path, [&](std::ostream& out) { out << text; }, error);
  }

  std::string folder_;
};

TEST_F(OutputFilePosixTest, AFifoIsRefusedAtOnceAndLeftAsItIs) {
  const std::string fifo = place("report.json");
  // Mode 0600 lets this user write to it, so the refusal has to come from the kind of file and not
  // from its permissions.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::string absolute;
  std::string error;
  EXPECT_FALSE(platform::checkOutputFile(fifo.c_str(), absolute, error));
  EXPECT_EQ(error, "it is a FIFO, not a regular file");
  EXPECT_FALSE(writeText(fifo, "{}", error));  // no reader: a plain open would wait for one
  EXPECT_EQ(error, "it is a FIFO, not a regular file");
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFilePosixTest, ALinkIsFollowedOnlyWhenItAndItsFileAreThisUsers) {
  // The two rows that involve another user need chown, so without root they are passed over and
  // only the first three rows run.
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    bool linkOfOther;     // the link belongs to another user
    bool targetOfOther;   // the file it leads to does
    const char* target;   // "file", "missing" or "fifo"
    const char* refusal;  // nullptr: followed
  };
  const Case cases[] = {
      {"own link to own file", false, false, "file", nullptr},
      {"own link to nothing", false, false, "missing", "a file that does not exist"},
      {"own link to a FIFO", false, false, "fifo", "a symbolic link to a FIFO"},
      {"own link to another user's file", false, true, "file", "a file of user 4242"},
      {"another user's link to own file", true, false, "file", "a symbolic link of user 4242"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.linkOfOther || c.targetOfOther) && !root) {
      continue;  // only root may give a file away
    }
    // Each row starts from an empty folder: a link or file given away by the row before would
    // otherwise still stand at the same names.
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "/elsewhere");
    const std::string target = place("elsewhere/kept.json");
    if (std::string(c.target) == "file") {
      put(target, "the file it leads to");
      if (c.targetOfOther) {
        ASSERT_EQ(chown(target.c_str(), kOtherUser, kOtherUser), 0);
      }
    } else if (std::string(c.target) == "fifo") {
      ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    }
    const std::string link = place("report.json");
    // The target is relative, so it is resolved from the link's own folder: report.json leads to
    // elsewhere/kept.json beside it, whatever the working directory is.
    ASSERT_EQ(symlink("elsewhere/kept.json", link.c_str()), 0);
    if (c.linkOfOther) {
      // lchown changes the owner of the link itself; chown would follow it and give the target
      // away instead, which is the row before.
      ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    }

    std::string absolute;
    std::string error;
    const bool checked = platform::checkOutputFile(link.c_str(), absolute, error);
    // Both calls share the error text, so the refusal looked for below is the one present after
    // the write.
    const bool written = writeText(link, "new report", error);
    struct stat info {};
    // lstat describes the link; stat would follow it and could not show whether a regular file had
    // taken its place.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));  // the link itself is never replaced
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked) << error;
      EXPECT_TRUE(written) << error;
      EXPECT_EQ(read(target), "new report");
      // The checked path names the link, not the file it leads to, although the new text lands in
      // that file.
      EXPECT_EQ(absolute, link);
    } else {
      EXPECT_FALSE(checked);
      EXPECT_FALSE(written);
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      // Only a regular file is read back: opening the FIFO for reading would wait for a writer,
      // and in the missing row there is nothing to open.
      if (std::string(c.target) == "file") {
        EXPECT_EQ(read(target), "the file it leads to");
      }
    }
    // Shows that nothing was added beside the target: one entry for the file or the FIFO itself,
    // none where the link leads nowhere, so a refused write must not create the missing file
    // either.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(folder_ + "/elsewhere"), fs::directory_iterator()),
        std::string(c.target) == "missing" ? 0 : 1);
  }
}

TEST_F(OutputFilePosixTest, AReplacedFileKeepsItsPermissionsAndANewOneTakesTheUmask) {
  const std::string kept = place("private.json");
  put(kept, "old");
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  const std::string fresh = place("new.json");
  // A fixed umask makes the result independent of the caller's: 0666 without the bits of 022 is
  // 0644. It holds for the whole process, so it is put back before the ASSERT below can leave the
  // test. The old file's 0640 differs from 0644, so kept permissions cannot be mistaken for fresh
  // ones.
  const mode_t saved = umask(022);
  std::string error;
  const bool keptWritten = writeText(kept, "new", error);
  const bool freshWritten = writeText(fresh, "new", error);
  umask(saved);
  ASSERT_TRUE(keptWritten && freshWritten) << error;
  struct stat info {};
  ASSERT_EQ(stat(kept.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(OutputFilePosixTest, AFileThatWasMadeReadOnlyIsNotReplaced) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root may write any file";
  }
  const std::string report = place("report.json");
  put(report, "old");
  // The folder stays writable, and a rename over the file needs only that, so the refusal must
  // come from looking at the file's own permissions.
  ASSERT_EQ(chmod(report.c_str(), 0444), 0);
  std::string absolute;
  std::string error;
  EXPECT_FALSE(platform::checkOutputFile(report.c_str(), absolute, error));
  EXPECT_EQ(error, std::string("cannot replace it: ") + std::strerror(EACCES));
  EXPECT_EQ(read(report), "old");
}

TEST_F(OutputFilePosixTest, ADiskThatFillsHalfWayLeavesThePreviousFile) {
  const std::string report = place("report.json");
  put(report, "old report");
  // A file-size limit fails the write as a full disk would, with EFBIG instead of ENOSPC.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process; with the signal ignored, the write returns
  // EFBIG instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so a process without privileges can
  // raise the soft one again afterwards.
  small.rlim_cur = 100 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  // 1 MiB against a limit of 100 KiB: the file can take the first part, and the failure comes with
  // data already written.
  const bool written = writeText(report, std::string(1024 * 1024, 'x'), error);
  // The limit and the signal handler belong to the whole process, so both are restored before any
  // result is checked.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, std::string("the write failed: ") + std::strerror(EFBIG));
  EXPECT_EQ(read(report), "old report");
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
