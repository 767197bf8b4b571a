// Cost of one gaze read with the link up, and proof that it allocates nothing: the "allocations"
// counter must stay 0. The block is a private one, so a running eye tracker is left alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/gaze_block_layout.h"
#include "gaze/gaze_link.h"
#include "platform/shared_memory.h"
#include "platform/shared_memory_producer.h"
#include "tests/support/allocation_counter.h"

namespace {

constexpr char kBenchBlockName[] = "gaze-overlay-bench-gaze-read";

// Reads with the link up; the argument is the valid word the producer leaves in the block.
void BM_ReadGazeSample(benchmark::State& state) {
  std::string errorText;
  platform::removeSharedBlockName(kBenchBlockName, errorText);
  platform::ProducedBlock block;
  if (!platform::createSharedBlock(kBenchBlockName, kGazeBlockBytes, block, errorText)) {
    state.SkipWithError(("cannot create the block: " + errorText).c_str());
    return;
  }
  GazeBlock sample{};
  sample.gazeDir = {0.1f, -0.2f, -2.0f};
  sample.valid = static_cast<std::int32_t>(state.range(0));
  std::memcpy(block.view, &sample, sizeof sample);

  // The link's own fields, pointed at the private block.
  GazeOverlayApp app;
  app.gazeBlock.handle = platform::openMappingReadOnly(kBenchBlockName);
  if (app.gazeBlock.handle != platform::kNoMapping) {
    app.gazeBlock.view = static_cast<const GazeBlock*>(
        platform::mapViewReadOnly(app.gazeBlock.handle, kGazeBlockBytes));
  }
  if (app.gazeBlock.view == nullptr) {
    state.SkipWithError("cannot map the block");
  } else {
    // Never due: the 5 s check would find that the private block is not the one under the
    // product's name and drop it. It is one pass in about 300; this measures the others.
    std::int64_t lastConnectAttempt = std::numeric_limits<std::int64_t>::max();
    const std::uint64_t before = allocation_counter::count();
    for (auto _ : state) {
      retryGazeLink(app, lastConnectAttempt);
      benchmark::DoNotOptimize(readGazeSample(app));
    }
    const std::uint64_t allocations = allocation_counter::count() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
      state.SkipWithError("the gaze read allocated");
    }
  }
  disconnectGazeLink(app);
  platform::releaseSharedBlock(block);
  platform::removeSharedBlockName(kBenchBlockName, errorText);
}
BENCHMARK(BM_ReadGazeSample)->ArgName("valid")->Arg(1)->Arg(0);

}  // namespace
