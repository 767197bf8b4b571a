// What one frame pass costs, kind by kind. BM_FramePass runs against the null runtime (its methods
// return at once), so its time is the program's own part with the client library it calls
// through; BM_FramePassStandIn runs the full pass against the stand-in runtime with its call
// record off, for the runtime's share. The pacing sleep runs on the virtual clock, so only the
// pass's work is timed; the real program's one system call per pass is counted by scripts/bench.
// Counters: allocations made by the program and by the runtime during the passes, at the malloc
// level; the program's must stay 0. The gaze link points at a private block, so a running eye
// tracker is left alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "app/run_app.h"
#include "app/shutdown_app.h"
#include "core/gaze_block_layout.h"
#include "gaze/gaze_link.h"
#include "platform/shared_memory.h"
#include "platform/shared_memory_producer.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/gaze_block_lock.h"
#include "tests/support/sim_library.h"
#include "tests/support/virtual_clock.h"

namespace {

constexpr char kBenchBlockName[] = "gaze-overlay-bench-frame-pass";

// The state of the gaze link during the passes.
enum class Link {
  kUp,        // mapped: every pass reads a sample and places the cursor
  kDown,      // not mapped, the next attempt not due: the retry only looks at the clock
  kRetryDue,  // not mapped and due: every pass writes the attempt's line and tries to open
};

// What the world looks like to the passes of one benchmark.
struct PassKind {
  bool dashboardOpen = true;
  bool poseValid = true;
  Link link = Link::kUp;
  std::uint32_t eventsPerPass = 0;  // plain events drained before each pass goes on
  bool marked = false;              // the block carries the freshness mark
};

// Points the client library at one of the build's runtimes.
void useRuntime(const std::string& root) {
  setenv("VR_OVERRIDE", root.c_str(), 1);
  setenv("VR_CONFIG_PATH", (root + "/config").c_str(), 1);
  setenv("VR_LOG_PATH", (root + "/log").c_str(), 1);
}

// Tells the null runtime how to answer; it reads this at Init.
void configureNullRuntime(const PassKind& kind) {
  useRuntime(GAZE_VRNULL_ROOT);
  setenv("GAZE_NULL_DASHBOARD", kind.dashboardOpen ? "1" : "0", 1);
  setenv("GAZE_NULL_POSE_VALID", kind.poseValid ? "1" : "0", 1);
  setenv("GAZE_NULL_EVENTS", std::to_string(kind.eventsPerPass).c_str(), 1);
  unsetenv("GAZE_NULL_QUIT_AFTER");
}

// The private block with a valid sample in it, for as long as a benchmark runs.
struct PrivateBlock {
  platform::ProducedBlock block;
  bool created = false;

  PrivateBlock(std::string& error, bool marked) {
    platform::removeSharedBlockName(kBenchBlockName, error);
    created = platform::createSharedBlock(kBenchBlockName, kGazeBlockBytes, block, error);
    if (!created) return;
    GazeBlock sample{};
    sample.gazeDir = {0.1f, -0.2f, -1.0f};
    sample.valid = 1;
    if (marked) sample.mark = GazeBlockMark{GAZE_BLOCK_MARK_MAGIC, 0, 1, 0};
    std::memcpy(block.view, &sample, sizeof sample);
  }
  ~PrivateBlock() {
    std::string error;
    if (created) platform::releaseSharedBlock(block);
    platform::removeSharedBlockName(kBenchBlockName, error);
  }
  PrivateBlock(const PrivateBlock&) = delete;
  PrivateBlock& operator=(const PrivateBlock&) = delete;
};

// Points the record's gaze link at the private block, as a successful connect would.
bool linkToPrivateBlock(GazeOverlayApp& app) {
  disconnectGazeLink(app);
  app.gazeBlock.handle = platform::openMappingReadOnly(kBenchBlockName);
  if (app.gazeBlock.handle == platform::kNoMapping) return false;
  app.gazeBlock.view = static_cast<const GazeBlock*>(
      platform::mapViewReadOnly(app.gazeBlock.handle, kGazeBlockBytes));
  return app.gazeBlock.view != nullptr;
}

// Standard output sent to /dev/null while the program writes its lines (set-up's, each retry's),
// and back after.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int sink = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && sink >= 0) dup2(sink, STDOUT_FILENO);
    if (sink >= 0) close(sink);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

// Sets the run up against whichever runtime the environment names, brings the gaze link into
// `link`, times the passes and reports the allocations made during them.
void passesWithTheLockHeld(benchmark::State& state, Link link, bool marked) {
  if (chdir(GAZE_SOURCE_DIR) != 0) {
    state.SkipWithError("cannot enter the source folder, which holds assets/");
    return;
  }
  std::string error;
  PrivateBlock block(error, marked);
  if (!block.created) {
    state.SkipWithError(("cannot create the block: " + error).c_str());
    return;
  }
  GazeOverlayApp app;
  RunState run;
  if (!setUpRun(app, run)) {
    state.SkipWithError("the run could not be set up");
    return;
  }
  // A marked sample is judged every pass; its time (0) and counter stand still, so a limit longer
  // than any run keeps it taken, as a live producer's is.
  if (marked) app.gazeMaxAgeNs = std::numeric_limits<std::int64_t>::max() / 2;
  bool ready = true;
  if (link == Link::kUp) {
    ready = linkToPrivateBlock(app);
  } else {
    disconnectGazeLink(app);
  }
  // An attempt stamped in the future is never due; one long ago always is. With the link up the
  // stamp also holds off the 5 s check of the held block, which would find that the private block
  // is not the one under the product's name and drop it; that check is one pass in about 300.
  run.lastConnectAttempt = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLongAgoNs = std::numeric_limits<std::int64_t>::min() / 2;

  // One pass before counting: a process's first pass binds its calls into the shared libraries,
  // and its first line on standard output gets the stream its buffer. Both happen once.
  if (link == Link::kRetryDue) run.lastConnectAttempt = kLongAgoNs;
  if (ready && runPass(app, run) != PassOutcome::kContinue) ready = false;

  if (!ready) {
    state.SkipWithError("the first pass failed or the private block cannot be mapped");
  } else if (!allocation_counter::attributeToModuleOf(app.vrSystem)) {
    state.SkipWithError("the allocation counter cannot find the runtime's module");
  } else {
    const std::uint64_t allBefore = allocation_counter::count();
    const std::uint64_t runtimeBefore = allocation_counter::moduleCount();
    for (auto _ : state) {
      if (link == Link::kRetryDue) run.lastConnectAttempt = kLongAgoNs;
      if (runPass(app, run) != PassOutcome::kContinue) {
        state.SkipWithError("the run ended");
        break;
      }
    }
    const std::uint64_t runtime = allocation_counter::moduleCount() - runtimeBefore;
    const std::uint64_t program = allocation_counter::count() - allBefore - runtime;
    allocation_counter::attributeToModuleOf(nullptr);
    state.counters["allocs_program"] = static_cast<double>(program);
    state.counters["allocs_runtime"] = static_cast<double>(runtime);
    if (program != 0) state.SkipWithError("the frame pass allocated");
    if (link != Link::kUp && app.gazeBlock.view != nullptr) {
      state.SkipWithError("a block named EyeTrackingMemmapData exists, so the link came up");
    }
  }
  shutdownApp(app);
  disconnectGazeLink(app);
}

// The same with standard output quiet and the machine's gaze block lock held: set-up and the
// retry look for the one block name, which tests make (and break on purpose) under that lock.
void timePasses(benchmark::State& state, Link link, bool marked = false) {
  QuietStdout quiet;
  gaze_block_lock::acquire();
  passesWithTheLockHeld(state, link, marked);
  gaze_block_lock::release();
}

void BM_FramePass(benchmark::State& state, PassKind kind) {
  virtual_clock::reset(0);
  configureNullRuntime(kind);
  timePasses(state, kind.link, kind.marked);
}
BENCHMARK_CAPTURE(BM_FramePass, full, PassKind{});
BENCHMARK_CAPTURE(BM_FramePass, full_marked, PassKind{.marked = true});
BENCHMARK_CAPTURE(BM_FramePass, dashboard_closed, PassKind{.dashboardOpen = false});
BENCHMARK_CAPTURE(BM_FramePass, pose_invalid, PassKind{.poseValid = false});
BENCHMARK_CAPTURE(BM_FramePass, link_down, PassKind{.link = Link::kDown});
BENCHMARK_CAPTURE(BM_FramePass, link_down_retry, PassKind{.link = Link::kRetryDue});
BENCHMARK_CAPTURE(BM_FramePass, events_1, PassKind{.eventsPerPass = 1});
BENCHMARK_CAPTURE(BM_FramePass, events_8, PassKind{.eventsPerPass = 8});

// The full pass, and one with the dashboard closed, against the stand-in runtime.
void BM_FramePassStandIn(benchmark::State& state) {
  useRuntime(GAZE_VRSIM_ROOT);
  std::string error;
  sim::SimControl* sim = sim_test::loadSimControl(error);
  if (sim == nullptr) {
    state.SkipWithError(("the stand-in runtime cannot be loaded: " + error).c_str());
    return;
  }
  virtual_clock::reset(0);
  sim->reset();
  sim->setTimeSource(&virtual_clock::nowNs);
  sim::HeadMotion head;
  head.mode = sim::HeadMode::kYawTurn;  // a moving head, so every pass computes afresh
  head.pitchDeg = 30.0f;
  head.yawDegPerSecond = 45.0f;
  sim->setHeadMotion(head);
  sim->setDashboardOpen(state.range(0) != 0);
  sim->setQuiet(true);
  timePasses(state, Link::kUp);
  sim->setQuiet(false);
}
BENCHMARK(BM_FramePassStandIn)->ArgName("dashboardOpen")->Arg(1)->Arg(0);

}  // namespace
