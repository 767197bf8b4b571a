// Cost of one frame pass against the stand-in runtime with its call record off, and proof that a
// pass allocates nothing: the "allocations" counter must stay 0. The pacing sleep runs on the
// virtual clock, so only the pass's own work is timed. The gaze link points at a private block,
// so a running eye tracker is left alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/run_app.h"
#include "gaze/gaze_block.h"
#include "gaze/gaze_link.h"
#include "platform/shared_memory.h"
#include "platform/shared_memory_producer.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/sim_library.h"
#include "tests/support/virtual_clock.h"
#include "vr/vr_lifetime.h"

namespace {

constexpr char kBenchBlockName[] = "gaze-overlay-bench-frame-pass";

// Points the record's gaze link at the private block, as a successful connect would.
bool linkToPrivateBlock(GazeOverlayApp& app) {
  disconnectGazeLink(app);
  app.mappingHandle = platform::openMappingReadOnly(kBenchBlockName);
  if (app.mappingHandle == platform::kNoMapping) return false;
  app.gazeView =
      static_cast<const GazeBlock*>(platform::mapViewReadOnly(app.mappingHandle, kGazeBlockBytes));
  return app.gazeView != nullptr;
}

// One pass per iteration; the argument says whether the dashboard is open (a full pass) or
// closed (the pass ends after hiding both overlays).
void BM_FramePass(benchmark::State& state) {
  std::string error;
  sim::SimControl* sim = sim_test::loadSimControl(error);
  if (sim == nullptr) {
    state.SkipWithError(("the stand-in runtime cannot be loaded: " + error).c_str());
    return;
  }
  if (chdir(GAZE_SOURCE_DIR) != 0) {
    state.SkipWithError("cannot enter the source folder, which holds assets/");
    return;
  }
  platform::removeSharedBlockName(kBenchBlockName, error);
  platform::ProducedBlock block;
  if (!platform::createSharedBlock(kBenchBlockName, kGazeBlockBytes, block, error)) {
    state.SkipWithError(("cannot create the block: " + error).c_str());
    return;
  }
  GazeBlock sample{};
  sample.gazeDir = {0.1f, -0.2f, -1.0f};
  sample.valid = 1;
  std::memcpy(block.view, &sample, sizeof sample);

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

  GazeOverlayApp app;
  RunState run;
  const bool setUp = setUpRun(app, run);
  if (!setUp || !linkToPrivateBlock(app)) {
    state.SkipWithError("the run could not be set up");
  } else {
    const std::uint64_t before = allocation_counter::count();
    for (auto _ : state) {
      if (runPass(app, run) != PassOutcome::kContinue) {
        state.SkipWithError("the run ended");
        break;
      }
    }
    const std::uint64_t allocations = allocation_counter::count() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) state.SkipWithError("the frame pass allocated");
  }
  if (setUp) shutdownApp(app);
  disconnectGazeLink(app);
  platform::releaseSharedBlock(block);
  platform::removeSharedBlockName(kBenchBlockName, error);
  sim->setQuiet(false);
}
BENCHMARK(BM_FramePass)->ArgName("dashboardOpen")->Arg(1)->Arg(0);

}  // namespace
