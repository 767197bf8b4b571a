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

#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/gaze_block_layout.h"
#include "gaze/gaze_link.h"
#include "platform/shared_memory.h"
#include "platform/units.h"
#include "platform/view_guard_posix.h"
#include "producer/gaze_block_writer.h"
#include "tests/support/gaze_link_checks.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/virtual_clock.h"
#include "tools/register/register_checks.h"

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
  EXPECT_EQ(fcntl(app.gazeBlock.handle, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_NE(fcntl(app.gazeBlock.handle, F_GETFD) & FD_CLOEXEC, 0);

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

constexpr std::int64_t kMsNs = platform::kNsPerMs;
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
// kLongJumps: a library's handler that recovers from its own probe's SIGBUS with siglongjmp.
enum class Previous { kDefault, kIgnored, kHandler, kInfoHandler, kChainsToTheGuard, kLongJumps };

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

sigjmp_buf gProbe;
void jumpBack(int) { siglongjmp(gProbe, 1); }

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
    case Previous::kLongJumps:
      action.sa_handler = jumpBack;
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

// A load of a mapping whose object was cut to nothing: a SIGBUS that is no watched view's.
void loadPastAShrunkObject() {
  const int other = privateObject(4096);
  void* raw = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, other, 0);
  if (raw == MAP_FAILED || ftruncate(other, 0) != 0) _exit(102);
  static_cast<const volatile std::uint8_t*>(raw)[0];
}

// A watched view that survives its block shrinking under a read; exits with `code` if not.
void expectAGuardedView(int code) {
  const int watched = privateObject(kGazeBlockBytes);
  const void* view = platform::mapViewReadOnly(watched, kGazeBlockBytes);
  if (view == nullptr || ftruncate(watched, 0) != 0) _exit(code);
  if (static_cast<const volatile std::uint8_t*>(view)[48] != 0 || !platform::viewFaulted(view)) {
    _exit(code + 1);
  }
}

// In a child: the library that probes with siglongjmp recovers from each of its probes, with the
// program's passes (faulted checks) between them, and the guard still keeps views alive after.
[[noreturn]] void probeAroundTheGuard(bool sentByKill) {
  setPrevious(Previous::kLongJumps);
  expectAGuardedView(100);
  int recovered = 0;
  for (int probe = 0; probe < 3; ++probe) {
    if (sigsetjmp(gProbe, 1) == 0) {
      if (sentByKill) {
        kill(getpid(), SIGBUS);
      } else {
        loadPastAShrunkObject();
      }
    } else {
      ++recovered;
    }
    expectAGuardedView(110 + 2 * probe);
  }
  _exit(recovered == 3 ? 0 : 120 + recovered);
}

// In a child: with `previous` in place, a watched view survives its block shrinking, then a
// SIGBUS that is not that view's arrives, from a load of another shrunk mapping or from kill().
[[noreturn]] void faultOutsideTheView(Previous previous, bool sentByKill) {
  if (previous == Previous::kLongJumps) probeAroundTheGuard(sentByKill);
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
    loadPastAShrunkObject();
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
      // Each probe recovers, and the guard keeps the views it watches alive in between.
      {"siglongjmp, fault", Previous::kLongJumps, false, testing::ExitedWithCode(0)},
      {"siglongjmp, kill", Previous::kLongJumps, true, testing::ExitedWithCode(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(faultOutsideTheView(c.previous, c.sentByKill), c.ends, "");
  }
}

// In a child: a fault on the page right after a watched view's span, in a mapping of its own, is
// not the view's. Taken for it, the view's pages would be replaced and the load run again, faulting
// for ever (the alarm ends that); handed on, it ends the process as the default does.
[[noreturn]] void faultJustPastTheView() {
  setPrevious(Previous::kDefault);  // a sanitizer's handler would end the process otherwise
  const long page = sysconf(_SC_PAGESIZE);
  auto* region = static_cast<std::uint8_t*>(
      mmap(nullptr, 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  const int watched = privateObject(static_cast<std::size_t>(page));
  const int next = privateObject(static_cast<std::size_t>(page));
  if (region == MAP_FAILED || watched < 0 || next < 0 ||
      mmap(region, page, PROT_READ, MAP_SHARED | MAP_FIXED, watched, 0) == MAP_FAILED ||
      mmap(region + page, page, PROT_READ, MAP_SHARED | MAP_FIXED, next, 0) == MAP_FAILED ||
      !platform::view_guard::watch(region, kGazeBlockBytes) || ftruncate(next, 0) != 0) {
    _exit(100);
  }
  alarm(5);
  static_cast<const volatile std::uint8_t*>(region)[page];
  _exit(0);
}

TEST(GazeViewGuardDeathTest, AFaultOneBytePastTheGuardedSpanIsNotTheViews) {
  EXPECT_EXIT(faultJustPastTheView(), testing::KilledBySignal(SIGBUS), "");
}

// In a child: a SIGBUS handed on to a library's handler (it leaves by siglongjmp) gives the signal
// back to that handler until the guard takes it again, at the pass's look at its view or at the
// 5 s check; a view held from before must be guarded again after either.
[[noreturn]] void viewHeldAcrossAHandOn(bool byTheCheck) {
  setPrevious(Previous::kLongJumps);
  const int watched = privateObject(kGazeBlockBytes);
  const void* view = platform::mapViewReadOnly(watched, kGazeBlockBytes);
  if (view == nullptr) _exit(100);
  if (sigsetjmp(gProbe, 1) == 0) {
    kill(getpid(), SIGBUS);
    _exit(101);  // the library's handler did not get its signal
  }
  if (byTheCheck) {
    platform::view_guard::rehold();
  } else if (platform::viewFaulted(view)) {
    _exit(102);
  }
  if (sigsetjmp(gProbe, 1) != 0) {
    _exit(103);  // the view's fault went to the library's handler: the guard did not take it back
  }
  if (ftruncate(watched, 0) != 0) _exit(104);
  if (static_cast<const volatile std::uint8_t*>(view)[48] != 0 || !platform::viewFaulted(view)) {
    _exit(105);
  }
  _exit(0);
}

TEST(GazeViewGuardDeathTest, TheGuardTakesSigbusBackAfterHandingOneOn) {
  for (const bool byTheCheck : {false, true}) {
    SCOPED_TRACE(byTheCheck ? "at the 5 s check" : "at the pass's look");
    EXPECT_EXIT(viewHeldAcrossAHandOn(byTheCheck), testing::ExitedWithCode(0), "");
  }
}

// In a child: threads that map, shrink, read and release views at once each get a slot of their
// own, so every shrink is survived; a shared slot leaves a view unwatched and its read ends the
// process.
[[noreturn]] void mapFromManyThreads() {
  constexpr int kThreads = 8;  // as many as the guard has slots
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string name = "/gaze-overlay-test-" + std::to_string(getpid()) + "-thread-" +
                                 std::to_string(t) + "-" + std::to_string(round);
        const int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        shm_unlink(name.c_str());
        if (fd < 0 || ftruncate(fd, kGazeBlockBytes) != 0) _exit(100);
        const void* view = platform::mapViewReadOnly(fd, kGazeBlockBytes);
        if (view == nullptr || ftruncate(fd, 0) != 0) {
          failures.fetch_add(1);
        } else {
          static_cast<const volatile std::uint8_t*>(view)[48];
          if (!platform::viewFaulted(view)) failures.fetch_add(1);
          platform::unmapView(view, kGazeBlockBytes);
        }
        close(fd);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  _exit(failures.load() == 0 ? 0 : 1);
}

TEST(GazeViewGuardDeathTest, ThreadsMappingAtOnceEachHaveTheirViewWatched) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(mapFromManyThreads(), testing::ExitedWithCode(0), "");
}

// --- A block of another user ------------------------------------------------------------------

// Acts as `uid` (the effective user) for its lifetime; only the superuser can.
class ActingAs {
 public:
  explicit ActingAs(uid_t uid) : ok_(seteuid(uid) == 0) {}
  ~ActingAs() {
    if (seteuid(0) != 0) {
      std::abort();  // the rest of the run must not go on as another user
    }
  }
  ActingAs(const ActingAs&) = delete;
  ActingAs& operator=(const ActingAs&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Gives the test's block to `owner`, readable by everyone (or with `mode`), as another user's
// producer makes it.
void giveBlockTo(uid_t owner, mode_t mode = 0644) {
  const int fd = open(kBlockPath.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(fchown(fd, owner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
  EXPECT_EQ(fchmod(fd, mode), 0) << std::strerror(errno);
  close(fd);
}

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;  // Debian's "nobody"
constexpr uid_t kStranger = 65533;

// The reader takes a block of its own user or of root, and refuses any other user's, naming the
// owner; the query says the same. Played by the superuser as other users.
TEST(GazeLinkPosix, OnlyABlockOfThisUserOrRootIsTaken) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs the superuser";
  }
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    uid_t reader;
    bool taken;
  };
  const Case cases[] = {
      {"root's block, root reads", kRoot, 0644, kRoot, true},
      {"root's block, another user reads", kRoot, 0644, kNobody, true},
      {"the reader's own block", kNobody, 0644, kNobody, true},
      {"another user's block", kNobody, 0644, kStranger, false},
      {"another user's block, root reads", kNobody, 0644, kRoot, false},
      // Refused either way, and the owner is named although the reader may not open it.
      {"another user's block the reader may not read", kNobody, 0600, kStranger, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GazeProducer producer;
    giveBlockTo(c.owner, c.mode);
    platform::BlockOwner owner;
    platform::BlockOwner queried;
    platform::MappingHandle handle = platform::kNoMapping;
    platform::BlockStatus status{};
    bool otherUsers = false;
    {
      const ActingAs acting(c.reader);
      ASSERT_TRUE(acting.ok()) << std::strerror(errno);
      handle = platform::openMappingReadOnly(kGazeBlockName, &owner);
      status = platform::queryBlock(kGazeBlockName, kGazeBlockBytes, &queried);
      platform::BlockOwner probed;
      otherUsers = platform::blockOwnedByOtherUser(kGazeBlockName, probed);
    }
    EXPECT_EQ(handle != platform::kNoMapping, c.taken);
    if (handle != platform::kNoMapping) platform::closeMapping(handle);
    EXPECT_EQ(status,
              c.taken ? platform::BlockStatus::kUsable : platform::BlockStatus::kOtherOwner);
    EXPECT_EQ(otherUsers, !c.taken);
    EXPECT_STREQ(owner.text, c.taken ? "" : "user 65534 (nobody)");
    EXPECT_STREQ(queried.text, c.taken ? "" : "user 65534 (nobody)");
  }
}

// The program says once that it does not use another user's block, however often it retries,
// and again only after it has taken a block in between; --status and the producers that cannot
// replace the block name the owner.
TEST(GazeLinkPosix, AnotherUsersBlockIsRefusedWithOneLineAndNamedByEveryTool) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs the superuser";
  }
  GazeProducer producer;
  giveBlockTo(kNobody);
  GazeOverlayApp app;
  testing::internal::CaptureStderr();
  const bool firstTry = connectGazeLink(app);
  const bool secondTry = connectGazeLink(app);
  giveBlockTo(kRoot);
  const bool ownTry = connectGazeLink(app);
  giveBlockTo(kNobody);
  const bool thirdTry = connectGazeLink(app);
  const std::string said = testing::internal::GetCapturedStderr();
  disconnectGazeLink(app);
  EXPECT_FALSE(firstTry);
  EXPECT_FALSE(secondTry);
  EXPECT_TRUE(ownTry);
  EXPECT_FALSE(thirdTry);
  const std::string line =
      "Shared memory not used: it belongs to another user, user 65534 (nobody)\n";
  EXPECT_EQ(said, line + line);

  EXPECT_EQ(checkGazeBlock().text,
            "the gaze block EyeTrackingMemmapData belongs to another user, user 65534 (nobody): "
            "gaze-overlay does not use it");

  // A block of another user that this one may not even open: the same line, and the same words
  // in --status, not a silent retry.
  giveBlockTo(kNobody, 0600);
  std::string unreadableSaid;
  StatusCheck unreadableCheck;
  {
    const ActingAs acting(kStranger);
    ASSERT_TRUE(acting.ok()) << std::strerror(errno);
    GazeOverlayApp stranger;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(connectGazeLink(stranger));
    EXPECT_FALSE(connectGazeLink(stranger));
    unreadableSaid = testing::internal::GetCapturedStderr();
    unreadableCheck = checkGazeBlock();
  }
  EXPECT_EQ(unreadableSaid, line);
  EXPECT_EQ(unreadableCheck.text,
            "the gaze block EyeTrackingMemmapData belongs to another user, user 65534 (nobody): "
            "gaze-overlay does not use it");
  // Root's own block that this user may not read is no other user's: --status names root.
  giveBlockTo(kRoot, 0600);
  {
    const ActingAs acting(kStranger);
    ASSERT_TRUE(acting.ok()) << std::strerror(errno);
    unreadableCheck = checkGazeBlock();
  }
  EXPECT_EQ(unreadableCheck.text,
            "the gaze block EyeTrackingMemmapData is there but this user may not read it (it "
            "belongs to user 0 (root))");
  giveBlockTo(kNobody);

  std::FILE* errors = std::tmpfile();
  platform::ProducedBlock block;
  bool replaced = true;
  {
    const ActingAs acting(kStranger);
    ASSERT_TRUE(acting.ok()) << std::strerror(errno);
    replaced = openGazeBlock(block, true, errors, "producer");
  }
  EXPECT_FALSE(replaced);
  std::rewind(errors);
  char text[512] = {};
  const std::size_t length = std::fread(text, 1, sizeof text - 1, errors);
  std::fclose(errors);
  EXPECT_EQ(std::string(text, length),
            "producer: cannot take over the shared block: it belongs to another user, user 65534 "
            "(nobody): only that user or root can replace it\n");
}

// A producer of another user is seen through the producers' lock, which every user may take in
// turn: refused while it writes, and named; free once it has let go.
TEST(GazeLinkPosix, AnotherUsersProducerIsNamedAndItsLockPassesOn) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs the superuser";
  }
  GazeBlockGuard guard;
  std::FILE* errors = std::tmpfile();
  platform::ProducedBlock first;
  ASSERT_TRUE(openGazeBlock(first, false, errors, "gaze-publish"));
  platform::ProducedBlock second;
  bool whileHeld = true;
  {
    const ActingAs acting(kStranger);
    ASSERT_TRUE(acting.ok()) << std::strerror(errno);
    whileHeld = openGazeBlock(second, true, errors, "gaze-osc-bridge");
  }
  closeGazeBlock(first, errors, "gaze-publish");
  bool afterwards = false;
  {
    const ActingAs acting(kStranger);
    ASSERT_TRUE(acting.ok()) << std::strerror(errno);
    afterwards = openGazeBlock(second, false, errors, "gaze-osc-bridge");
    closeGazeBlock(second, errors, "gaze-osc-bridge");
  }
  EXPECT_FALSE(whileHeld);
  EXPECT_TRUE(afterwards);
  std::rewind(errors);
  char text[512] = {};
  const std::size_t length = std::fread(text, 1, sizeof text - 1, errors);
  std::fclose(errors);
  EXPECT_EQ(std::string(text, length)
                .rfind("gaze-osc-bridge: the shared block is being written by "
                       "gaze-publish (process " +
                           std::to_string(getpid()) + ");",
                       0),
            0u)
      << text;
}

}  // namespace
