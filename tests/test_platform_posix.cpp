// What the POSIX platform layer promises beyond its interface: object names, descriptor flags,
// the producer's permissions, a sleep that survives signals, and file paths as bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/gaze_block_layout.h"
#include "platform/clock.h"
#include "platform/file_path.h"
#include "platform/shared_memory.h"
#include "platform/shared_memory_producer.h"
#include "tests/support/gaze_producer.h"

namespace {

using ::testing::IsEmpty;
using ::testing::Not;

// --- Object names -------------------------------------------------------------------------------

// A name of its own per process, padded to `length`, so these tests never touch the gaze block.
std::string privateName(std::size_t length) {
  std::string name = "gaze-overlay-test-" + std::to_string(getpid()) + "-";
  // resize pads a short name with 'n' but would cut a long one. The callers ask for NAME_MAX (255
  // on Linux) or one more, so the process id stays in the name.
  name.resize(length, 'n');
  return name;
}

TEST(SharedMemoryNames, NamesTheSystemCannotTakeAsGivenAreRefused) {
  const std::string tooLong = privateName(NAME_MAX + 1);
  // The rows are an empty name, a slash inside, a slash in front and one character too many. POSIX
  // object names do begin with a slash, yet a caller who supplies one is refused: names are passed
  // here without it.
  const char* names[] = {"", "a/b", "/EyeTrackingMemmapData", tooLong.c_str()};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    platform::ProducedBlock block;
    std::string errorText;
    EXPECT_FALSE(platform::createSharedBlock(name, 64, block, errorText));
    EXPECT_EQ(errorText, std::string("invalid block name: ") + std::strerror(EINVAL));
    EXPECT_EQ(platform::openMappingReadOnly(name), platform::kNoMapping);
    // Cleared so that the next check sees the text of the removal, not what the failed creation
    // left behind.
    errorText.clear();
    EXPECT_FALSE(platform::removeSharedBlockName(name, errorText));
    EXPECT_EQ(errorText, std::string("invalid block name: ") + std::strerror(EINVAL));
  }
  // The refused long name was not cut to one that fits.
  const std::string cut = tooLong.substr(0, NAME_MAX);
  EXPECT_EQ(platform::openMappingReadOnly(cut.c_str()), platform::kNoMapping);
}

// Counterpart of the refusals above: NAME_MAX characters are accepted and NAME_MAX + 1 are not,
// which pins the limit to the exact character.
TEST(SharedMemoryNames, TheLongestNameTheSystemTakesWorks) {
  const std::string name = privateName(NAME_MAX);
  platform::ProducedBlock block;
  std::string errorText;
  ASSERT_TRUE(platform::createSharedBlock(name.c_str(), 64, block, errorText)) << errorText;
  const platform::MappingHandle handle = platform::openMappingReadOnly(name.c_str());
  EXPECT_NE(handle, platform::kNoMapping);
  // The open is checked with EXPECT and the close is conditional, so a failure here still reaches
  // the release and the removal below. No guard cleans up this private name.
  if (handle != platform::kNoMapping) {
    platform::closeMapping(handle);
  }
  platform::releaseSharedBlock(block);
  // A POSIX shared memory object keeps its name after its views and descriptors are gone, so the
  // name needs a removal of its own.
  EXPECT_TRUE(platform::removeSharedBlockName(name.c_str(), errorText)) << errorText;
}

// --- Descriptors and permissions ----------------------------------------------------------------

TEST(SharedMemoryPosix, TheReaderDescriptorIsReadOnlyAndNotInherited) {
  GazeProducer producer;
  const platform::MappingHandle fd = platform::openMappingReadOnly(kGazeBlockName);
  ASSERT_NE(fd, platform::kNoMapping);
  // F_GETFL returns the access mode together with other status flags, so O_ACCMODE cuts out the
  // mode first. O_RDONLY is zero on Linux and could not be tested as a bit.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  // Close-on-exec is a flag of the descriptor, not of the open file, hence F_GETFD. With it set, a
  // program started through exec does not receive the block.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  platform::closeMapping(fd);
}

TEST(SharedMemoryPosix, TheProducersBlockIsForItsOwnerOnly) {
  GazeProducer producer;
  // Linux shows shared memory objects as files in this directory, which lets stat read their
  // permissions.
  const std::string path = std::string("/dev/shm/") + kGazeBlockName;
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0) << std::strerror(errno);
  // st_mode also holds the file type, so the bits are masked instead of compared whole. The mask
  // 0077 covers group and others: mode 0600 gives 0, while 0644 would give 0044 and fail.
  EXPECT_EQ(info.st_mode & 0077, 0u);
  EXPECT_EQ(info.st_mode & 0600, 0600u);
}

TEST(SharedMemoryPosix, RemovingTheNameEndsOpeningsAndAMissingNameCountsAsRemoved) {
  GazeProducer producer;
  std::string errorText;
  // The producer still has its block at this point. Only the name goes away, which is enough to
  // make new openings fail.
  ASSERT_TRUE(platform::removeSharedBlockName(kGazeBlockName, errorText)) << errorText;
  EXPECT_EQ(platform::openMappingReadOnly(kGazeBlockName), platform::kNoMapping);
  EXPECT_TRUE(platform::removeSharedBlockName(kGazeBlockName, errorText)) << errorText;
}

TEST(SharedMemoryPosix, AQueryTellsABlockThisUserMayNotRead) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs the superuser";
  }
  GazeProducer producer;  // owner-only, as the test above shows
  constexpr uid_t kNobody = 65534;
  // Only the effective user changes. The real user stays the superuser, which is what permits the
  // way back a few lines below.
  ASSERT_EQ(seteuid(kNobody), 0) << std::strerror(errno);
  // The status is stored and checked after the switch back, so that the check and the producer's
  // cleanup run as the superuser again.
  const platform::BlockStatus status = platform::queryBlock(kGazeBlockName, kGazeBlockBytes);
  if (seteuid(0) != 0) {
    std::abort();  // the rest of the run must not go on as another user
  }
  EXPECT_EQ(status, platform::BlockStatus::kNotReadable);
}

TEST(SharedMemoryPosix, AQueryOfAFifoUnderTheNameAnswersAtOnce) {
  GazeBlockGuard guard;
  const std::string path = std::string("/dev/shm/") + kGazeBlockName;
  // Opening a FIFO for reading normally waits until a writer comes, and none ever does here.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  alarm(20);  // a query that waits in open() ends the test program instead of hanging it
  const platform::BlockStatus status = platform::queryBlock(kGazeBlockName, kGazeBlockBytes);
  // Cancels the pending alarm; otherwise its SIGALRM would end the program during some later test.
  alarm(0);
  unlink(path.c_str());
  // Something does exist under the name, so kAbsent would be wrong, and it is no memory block
  // whose size could be judged.
  EXPECT_EQ(status, platform::BlockStatus::kError);
}

// --- Sleep and signals --------------------------------------------------------------------------

volatile std::sig_atomic_t gAlarms = 0;
// A signal handler may do very little; writing a volatile sig_atomic_t is among the things
// allowed.
void onAlarm(int) { gAlarms = gAlarms + 1; }

TEST(ClockPosix, ASignalDoesNotCutTheSleepShort) {
  struct sigaction action {};
  action.sa_handler = onAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the signal interrupts nanosleep with EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  gAlarms = 0;
  // The interval stays zero, so the timer fires once and the count can be compared with exactly 1.
  itimerval timer{};
  // 10,000 microseconds are 10 ms, well inside the 80 ms sleep that follows.
  timer.it_value.tv_usec = 10'000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  constexpr std::uint32_t kSleepMs = 80;
  const std::int64_t startNs = platform::monotonicNowNs();
  platform::sleepMs(kSleepMs);
  const std::int64_t elapsedNs = platform::monotonicNowNs() - startNs;

  sigaction(SIGALRM, &previous, nullptr);
  // Without this check the test could pass with no signal delivered, and the length of the sleep
  // would prove nothing.
  EXPECT_EQ(gAlarms, 1);
  // A sleep that ended at the signal would measure about 10,000,000 ns instead of the 80,000,000
  // required. No slack is given here.
  EXPECT_GE(elapsedNs, std::int64_t{kSleepMs} * platform::kNsPerMs);
}

// --- File paths ---------------------------------------------------------------------------------

// A fresh directory to work in, entered for the test and removed afterwards.
class FilePathTest : public ::testing::Test {
 protected:
  // The working directory belongs to the whole process, so the old one is stored before the change
  // and restored in TearDown. Tests may then use relative names and change directory freely.
  void SetUp() override {
    char origin[PATH_MAX];
    ASSERT_NE(getcwd(origin, sizeof origin), nullptr);
    origin_ = origin;
    // A writable array, because mkdtemp puts the generated letters in place of the X characters.
    char pattern[] = "/tmp/gaze-overlay-paths-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char resolved[PATH_MAX];
    // The system reports the working directory with links resolved. If /tmp were a link,
    // expectations built from the unresolved name would not match.
    ASSERT_NE(realpath(pattern, resolved), nullptr);
    dir_ = resolved;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Leaves the directory before deleting it, by an absolute path that works wherever the test
    // ended up.
    ASSERT_EQ(chdir(origin_.c_str()), 0);
    const std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  static void makeFile(const char* path) {
    const int fd = open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    // A failed ASSERT in a helper returns from the helper only; the calling test is marked failed
    // but continues.
    ASSERT_GE(fd, 0) << path;
    close(fd);
  }
  std::string origin_;
  std::string dir_;
};

TEST_F(FilePathTest, ExistenceFollowsLinksAndTellsAbsenceFromFailure) {
  makeFile("file");
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(symlink("file", "link-to-file"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  // Two links that point at each other never resolve, and the system reports ELOOP. That is a
  // failure to find out, not an absence, hence the single kError row.
  ASSERT_EQ(symlink("loop-b", "loop-a"), 0);
  ASSERT_EQ(symlink("loop-a", "loop-b"), 0);
  // No entry can have a component longer than NAME_MAX, so such a path counts as absent although
  // the system reports an error of its own for it.
  const std::string longComponent(NAME_MAX + 1, 'a');

  struct Case {
    std::string path;
    platform::PathStatus status;
  };
  const Case cases[] = {
      {"file", platform::PathStatus::kPresent},
      {"dir", platform::PathStatus::kPresent},
      {"dir/", platform::PathStatus::kPresent},
      {"link-to-file", platform::PathStatus::kPresent},
      {dir_ + "/file", platform::PathStatus::kPresent},
      {"missing", platform::PathStatus::kAbsent},
      {"", platform::PathStatus::kAbsent},
      {"dangling", platform::PathStatus::kAbsent},
      {"file/child", platform::PathStatus::kAbsent},
      {longComponent, platform::PathStatus::kAbsent},
      {"loop-a", platform::PathStatus::kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string errorText;
    EXPECT_EQ(platform::queryPathExists(c.path.c_str(), errorText), c.status);
    if (c.status == platform::PathStatus::kError) {
      EXPECT_EQ(errorText, std::strerror(ELOOP));
    } else {
      EXPECT_THAT(errorText, IsEmpty());
    }
  }
}

TEST_F(FilePathTest, AbsolutePathsJoinTheWorkingDirectoryAndKeepTheBytes) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // The path is joined and not tidied: "." and ".." stay in, since removing ".." as text could
  // change the target where links are involved. The bytes \xff\xfe are not UTF-8 and must still
  // come through unchanged.
  const Case cases[] = {
      {"assets/gaze_cursor.png", dir_ + "/assets/gaze_cursor.png"},
      {"x", dir_ + "/x"},
      {"../up/./down", dir_ + "/../up/./down"},
      {"caf\xc3\xa9 \xff\xfe.png", dir_ + "/caf\xc3\xa9 \xff\xfe.png"},
      {"/already/absolute", "/already/absolute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out;
    std::string errorText;
    ASSERT_TRUE(platform::absolutePathUtf8(c.path.c_str(), out, errorText)) << errorText;
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(FilePathTest, AbsolutePathsFromTheRootHaveOneSeparator) {
  // The root is the one working directory that already ends in a slash; a plain join would give
  // "//assets/a.png".
  ASSERT_EQ(chdir("/"), 0);
  std::string out;
  std::string errorText;
  ASSERT_TRUE(platform::absolutePathUtf8("assets/a.png", out, errorText)) << errorText;
  EXPECT_EQ(out, "/assets/a.png");
}

// Deeper than the first buffer the working directory is read into.
TEST_F(FilePathTest, AbsolutePathsWorkUnderALongWorkingDirectory) {
  const std::string component(100, 'd');
  std::string expected = dir_;
  // Each pass adds a slash and 100 characters, so twelve passes make the directory 1,212 bytes
  // longer than dir_.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
    ASSERT_EQ(chdir(component.c_str()), 0);
    expected += "/" + component;
  }
  std::string out;
  std::string errorText;
  ASSERT_TRUE(platform::absolutePathUtf8("a.png", out, errorText)) << errorText;
  EXPECT_EQ(out, expected + "/a.png");
}

TEST_F(FilePathTest, AbsolutePathsFailWithAReasonWhenTheyCannotBeMade) {
  struct Case {
    const char* what;
    const char* path;
    bool removeWorkingDirectory;
  };
  const Case cases[] = {
      {"empty path", "", false},
      {"working directory removed", "a.png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Enters a directory and deletes it from under the process, so the system can no longer name
    // the working directory. This row stays last because later rows would also run inside the
    // deleted directory.
    if (c.removeWorkingDirectory) {
      ASSERT_EQ(mkdir("gone", 0755), 0);
      ASSERT_EQ(chdir("gone"), 0);
      ASSERT_EQ(rmdir((dir_ + "/gone").c_str()), 0);
    }
    // A known value in the output shows that a failed call leaves it as it was.
    std::string out = "untouched";
    std::string errorText;
    EXPECT_FALSE(platform::absolutePathUtf8(c.path, out, errorText));
    EXPECT_THAT(errorText, Not(IsEmpty()));
    EXPECT_EQ(out, "untouched");
  }
}

}  // namespace
