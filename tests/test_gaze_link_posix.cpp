// The gaze link on POSIX shared memory: it leaves no descriptor or mapping of the block behind,
// holds a read-only one that children do not inherit, follows a producer that removes, re-creates
// or shrinks its block, survives a block shrunk under a read, and is not held up by a FIFO under
// the block's name. Time is the virtual clock's.
#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gaze_block.h"
#include "gaze_link.h"
#include "gaze_link_checks.h"
#include "gaze_producer.h"
#include "shared_memory.h"
#include "virtual_clock.h"

namespace {

const std::string kBlockPath = std::string("/dev/shm/") + kGazeBlockName;

// Descriptors of this process open on the block; the producer's own counts too.
int openBlockDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(kBlockPath, 0) == 0) {
      ++count;
    }
  }
  return count;
}

// Read-only mappings of the block in this process: the reader's (the producer's are writable).
int readOnlyBlockMappings() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find(kBlockPath) != std::string::npos && line.find(" r--s ") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

TEST(GazeLinkPosix, HoldsOneReadOnlyDescriptorAndViewWhileUpAndNoneAfter) {
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  const int producerDescriptors = openBlockDescriptors();
  GazeOverlayApp app;
  testing::internal::CaptureStdout();
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(connectGazeLink(app));
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(openBlockDescriptors(), producerDescriptors + 1);
  EXPECT_EQ(readOnlyBlockMappings(), 1);
  EXPECT_EQ(fcntl(app.mappingHandle, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_NE(fcntl(app.mappingHandle, F_GETFD) & FD_CLOEXEC, 0);

  disconnectGazeLink(app);
  EXPECT_EQ(openBlockDescriptors(), producerDescriptors);
  EXPECT_EQ(readOnlyBlockMappings(), 0);
}

TEST(GazeLinkPosix, AFailedMappingClosesTheDescriptorAtOnce) {
  GazeProducer producer(32);
  ASSERT_TRUE(producer.ok());
  const int producerDescriptors = openBlockDescriptors();
  GazeOverlayApp app;
  EXPECT_FALSE(connectGazeLink(app));
  EXPECT_EQ(openBlockDescriptors(), producerDescriptors);
  EXPECT_EQ(readOnlyBlockMappings(), 0);
}

// --- Following the producer ---------------------------------------------------------------------

using gaze_link_checks::isUp;
using gaze_link_checks::kOpenedLine;
using gaze_link_checks::kRetryLine;
using gaze_link_checks::stdoutOf;

constexpr std::int64_t kMsNs = 1'000'000;
constexpr std::int64_t kPassNs = 16 * kMsNs;
constexpr Vec3 kOldDir{0.0f, 0.0f, -1.0f};
constexpr Vec3 kNewDir{1.0f, 0.0f, 0.0f};

// Gives the block under the name `bytes` bytes in place, as a producer that truncates it does.
void resizeBlock(std::size_t bytes) {
  const std::string name = std::string("/") + kGazeBlockName;
  const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
  close(fd);
}

// A producer that exits and starts again: the old block's name is removed, a new block made.
void restartProducer(std::optional<GazeProducer>& producer) {
  producer.reset();
  producer.emplace();
  producer->write(kNewDir, 1);
}

struct PassLine {
  std::int64_t atMs;  // since the link opened
  std::string text;
  bool operator==(const PassLine&) const = default;
};

void PrintTo(const PassLine& line, std::ostream* os) { *os << line.atMs << " ms: " << line.text; }

// Passes every 16 ms for 5.1 s after the link opened, each a retry then a read, with the producer
// changing its block right after the link opened. The check of a held block falls due on the pass
// at 5008 ms; a read that faults is followed by a retry in the very next pass.
TEST(GazeLinkPosix, TheRetryFollowsWhatTheProducerDoesToItsBlock) {
  using Change = std::function<void(std::optional<GazeProducer>&)>;
  struct Case {
    const char* what;
    Change change;
    Change afterFirstPass;
    std::vector<PassLine> lines;
    std::optional<Vec3> firstSample;  // the pass right after the change
    std::optional<Vec3> lastSample;
  };
  const Change nothing = [](std::optional<GazeProducer>&) {};
  const Change unlink = [](std::optional<GazeProducer>& p) { p->remove(); };
  const Change growBack = [](std::optional<GazeProducer>& p) {
    resizeBlock(kGazeBlockBytes);
    p->write(kNewDir, 1);
  };
  const Change shrinkTo0 = [](std::optional<GazeProducer>&) { resizeBlock(0); };
  const std::string retryAndOpen = std::string(kRetryLine) + kOpenedLine;
  const Case cases[] = {
      {"unchanged", nothing, nothing, {}, kOldDir, kOldDir},
      // The old block lives on while held, so its last sample is read until the check.
      {"removed", unlink, nothing, {{5008, kRetryLine}}, kOldDir, std::nullopt},
      {"re-created", restartProducer, nothing, {{5008, retryAndOpen}}, kOldDir, kNewDir},
      // Still a whole page, so reads do not fault: only the check sees it.
      {"shrunk to 32 bytes",
       [](std::optional<GazeProducer>&) { resizeBlock(32); },
       nothing,
       {{5008, kRetryLine}},
       std::nullopt,
       std::nullopt},
      {"shrunk to 0",
       shrinkTo0,
       nothing,
       {{32, kRetryLine}, {5040, kRetryLine}},
       std::nullopt,
       std::nullopt},
      {"shrunk to 0, grown back", shrinkTo0, growBack, {{32, retryAndOpen}}, std::nullopt, kNewDir},
      {"shrunk to 0, re-created",
       shrinkTo0,
       restartProducer,
       {{32, retryAndOpen}},
       std::nullopt,
       kNewDir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GazeBlockGuard heldThroughRestarts;
    std::optional<GazeProducer> producer;
    producer.emplace();
    producer->write(kOldDir, 1);
    GazeOverlayApp app;
    const std::int64_t startNs = 40 * kGazeRetryIntervalNs;
    virtual_clock::reset(startNs);
    std::int64_t lastConnectAttempt = startNs;
    ASSERT_FALSE(stdoutOf([&] { EXPECT_TRUE(connectGazeLink(app)); }).empty());
    c.change(producer);

    std::vector<PassLine> lines;
    std::optional<Vec3> firstSample;
    std::optional<Vec3> lastSample;
    for (int pass = 1; virtual_clock::nowNs() < startNs + 5'100 * kMsNs; ++pass) {
      virtual_clock::advance(kPassNs);
      std::optional<Vec3> sample;
      const std::string out = stdoutOf([&] {
        retryGazeLink(app, lastConnectAttempt);
        sample = readGazeSample(app);
      });
      if (!out.empty()) lines.push_back({(virtual_clock::nowNs() - startNs) / kMsNs, out});
      if (pass == 1) {
        firstSample = sample;
        c.afterFirstPass(producer);
      }
      lastSample = sample;
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(firstSample, c.firstSample);
    EXPECT_EQ(lastSample, c.lastSample);
    disconnectGazeLink(app);
  }
}

// Anyone may make a FIFO under the block's name; a plain open of it waits for a writer for ever.
TEST(GazeLinkPosix, AFifoUnderTheNameIsNoBlockAndHoldsNothingUp) {
  GazeBlockGuard guard;
  struct FifoAtTheBlocksPath {
    FifoAtTheBlocksPath() { made = mkfifo(kBlockPath.c_str(), 0600) == 0; }
    ~FifoAtTheBlocksPath() { remove(); }
    void remove() const { unlink(kBlockPath.c_str()); }
    bool made = false;
  } fifo;
  ASSERT_TRUE(fifo.made) << std::strerror(errno);
  alarm(20);  // a link that waits in open() ends the test program instead of hanging it

  GazeOverlayApp app;
  bool connected = true;
  EXPECT_EQ(stdoutOf([&] { connected = connectGazeLink(app); }), "");
  EXPECT_FALSE(connected);
  virtual_clock::reset(kGazeRetryIntervalNs);
  std::int64_t lastConnectAttempt = 0;
  EXPECT_EQ(stdoutOf([&] { retryGazeLink(app, lastConnectAttempt); }), kRetryLine);
  EXPECT_FALSE(isUp(app));
  alarm(0);

  // Once a real block takes its place, the next retry opens it.
  fifo.remove();
  GazeProducer producer;
  virtual_clock::advance(kGazeRetryIntervalNs);
  EXPECT_EQ(stdoutOf([&] { retryGazeLink(app, lastConnectAttempt); }),
            std::string(kRetryLine) + kOpenedLine);
  EXPECT_TRUE(isUp(app));
  disconnectGazeLink(app);
}

// In strict seccomp mode every system call but read, write and exit kills the process, so a
// child that gets through five seconds of passes with the link up made none in them.
TEST(GazeLinkPosix, PassesWithTheLinkUpMakeNoSystemCall) {
  GazeProducer producer;
  producer.write(kOldDir, 1);
  GazeOverlayApp app;
  ASSERT_FALSE(stdoutOf([&] { EXPECT_TRUE(connectGazeLink(app)); }).empty());
  virtual_clock::reset(0);
  std::int64_t lastConnectAttempt = 0;
  constexpr int kPasses = static_cast<int>((kGazeRetryIntervalNs - 1) / kPassNs);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) {
      syscall(SYS_exit, 77);
    }
    int samples = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
      virtual_clock::advance(kPassNs);
      retryGazeLink(app, lastConnectAttempt);
      samples += readGazeSample(app).has_value() ? 1 : 0;
    }
    syscall(SYS_exit, samples == kPasses ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  disconnectGazeLink(app);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "strict seccomp mode is not available here";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status)
                                 << ": a pass made a system call";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a pass read no sample";
}

// --- SIGBUS that is not a watched view's -------------------------------------------------------

// kChainsToTheGuard: a handler installed after the guard that hands every SIGBUS to the handler it
// found there (the guard's), as a crash reporter loaded later would.
enum class Previous { kDefault, kIgnored, kHandler, kInfoHandler, kChainsToTheGuard };

void exitThree(int) { _exit(3); }
void exitFour(int, siginfo_t*, void*) { _exit(4); }

struct sigaction gFoundByChainer {};
void chainToFound(int signalNumber, siginfo_t* info, void* context) {
  if ((gFoundByChainer.sa_flags & SA_SIGINFO) != 0) {
    gFoundByChainer.sa_sigaction(signalNumber, info, context);
  } else {
    _exit(5);  // the guard was not what it found
  }
}

int privateObject(std::size_t bytes);

void setPrevious(Previous previous) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  if (previous == Previous::kChainsToTheGuard) {
    const int first = privateObject(kGazeBlockBytes);
    if (platform::mapViewReadOnly(first, kGazeBlockBytes) == nullptr) _exit(103);
    action.sa_sigaction = chainToFound;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGBUS, &action, &gFoundByChainer);
    return;
  }
  switch (previous) {
    case Previous::kChainsToTheGuard:
      break;
    case Previous::kDefault:
      action.sa_handler = SIG_DFL;
      break;
    case Previous::kIgnored:
      action.sa_handler = SIG_IGN;
      break;
    case Previous::kHandler:
      action.sa_handler = exitThree;
      break;
    case Previous::kInfoHandler:
      action.sa_sigaction = exitFour;
      action.sa_flags = SA_SIGINFO;
      break;
  }
  sigaction(SIGBUS, &action, nullptr);
}

// A shared object of `bytes` bytes of this process alone (its name removed at once); -1 on failure.
int privateObject(std::size_t bytes) {
  static int made = 0;
  const std::string name =
      "/gaze-overlay-test-" + std::to_string(getpid()) + "-" + std::to_string(made++);
  const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    shm_unlink(name.c_str());
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

// In a child: with `previous` in place, a watched view survives its block shrinking, then a
// SIGBUS that is not that view's arrives, from a load of another shrunk mapping or from kill().
[[noreturn]] void faultOutsideTheView(Previous previous, bool sentByKill) {
  setPrevious(previous);
  const int watched = privateObject(kGazeBlockBytes);
  const void* view = platform::mapViewReadOnly(watched, kGazeBlockBytes);
  if (view == nullptr || ftruncate(watched, 0) != 0) _exit(100);
  if (static_cast<const volatile std::uint8_t*>(view)[48] != 0 || !platform::viewFaulted(view)) {
    _exit(101);
  }
  if (sentByKill) {
    kill(getpid(), SIGBUS);
  } else {
    const int other = privateObject(4096);
    void* raw = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, other, 0);
    if (raw == MAP_FAILED || ftruncate(other, 0) != 0) _exit(102);
    static_cast<const volatile std::uint8_t*>(raw)[0];
  }
  _exit(0);
}

TEST(GazeViewGuardDeathTest, ASigbusOutsideTheViewGoesWhereItWentBefore) {
  struct Case {
    const char* what;
    Previous previous;
    bool sentByKill;
    std::function<bool(int)> ends;
  };
  const auto bySigbus = testing::KilledBySignal(SIGBUS);
  const Case cases[] = {
      {"default, fault", Previous::kDefault, false, bySigbus},
      {"default, kill", Previous::kDefault, true, bySigbus},
      {"ignored, fault", Previous::kIgnored, false, bySigbus},  // a fault cannot be ignored
      {"ignored, kill", Previous::kIgnored, true, testing::ExitedWithCode(0)},
      {"handler, fault", Previous::kHandler, false, testing::ExitedWithCode(3)},
      {"handler, kill", Previous::kHandler, true, testing::ExitedWithCode(3)},
      {"info handler, fault", Previous::kInfoHandler, false, testing::ExitedWithCode(4)},
      {"info handler, kill", Previous::kInfoHandler, true, testing::ExitedWithCode(4)},
      // Handed back and forth it would end by a stack overflow (SIGSEGV) instead.
      {"chains back, fault", Previous::kChainsToTheGuard, false, bySigbus},
      {"chains back, kill", Previous::kChainsToTheGuard, true, bySigbus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(faultOutsideTheView(c.previous, c.sentByKill), c.ends, "");
  }
}

}  // namespace
