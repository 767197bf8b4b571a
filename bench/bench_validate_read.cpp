// Cost of one pass of gaze-validate's reading loop between two sleeps: the clock, one read of the
// block, judged as the program judges it, and the read stored; and proof that it allocates
// nothing. A marked sample whose counter has not moved is kept as the same sample; a new counter
// is a new one. The block is a private one, so a running eye tracker is left alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/gaze_block_layout.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "platform/shared_memory_producer.h"
#include "producer/gaze_block_writer.h"
#include "tests/support/allocation_counter.h"
#include "tools/validate/gaze_reads.h"

namespace {

constexpr char kBenchBlockName[] = "gaze-overlay-bench-validate-read";

enum Producer : std::int64_t { kMarkedSame = 0, kMarkedNew = 1, kUnmarked = 2 };

void BM_ValidateReadPass(benchmark::State& state) {
  std::string errorText;
  platform::removeSharedBlockName(kBenchBlockName, errorText);
  platform::ProducedBlock block;
  if (!platform::createSharedBlock(kBenchBlockName, kGazeBlockBytes, block, errorText)) {
    state.SkipWithError(("cannot create the block: " + errorText).c_str());
    return;
  }
  const auto producer = static_cast<Producer>(state.range(0));
  std::uint64_t counter = 1;
  if (producer == kUnmarked) {
    // A producer of its own that writes no mark: the first 24 bytes stay 0.
    GazeBlock sample{};
    sample.gazeDir = {0.1f, -0.2f, -1.0f};
    sample.valid = 1;
    std::memcpy(block.view, &sample, sizeof sample);
  } else {
    startGazeMark(block.view);
    writeMarkedGazeSample(block.view, Vec3{0.1f, -0.2f, -1.0f}, 1, counter,
                          platform::monotonicNowNs());
  }
  auto* written = static_cast<volatile GazeBlock*>(block.view);

  // The reader's own fields, pointed at the private block.
  GazeReader reader;
  reader.hold.handle = platform::openMappingReadOnly(kBenchBlockName);
  if (reader.hold.handle != platform::kNoMapping) {
    reader.hold.view = static_cast<const GazeBlock*>(
        platform::mapViewReadOnly(reader.hold.handle, kGazeBlockBytes));
  }
  // The run keeps every read in room reserved beforehand; a ring of that room stands for it here.
  std::vector<GazeRead> reads(4096);
  std::size_t next = 0;
  if (reader.hold.view == nullptr) {
    state.SkipWithError("cannot map the block");
  } else {
    const std::uint64_t before = allocation_counter::count();
    for (auto _ : state) {
      if (producer == kMarkedNew) {
        written->mark.sampleCounter = ++counter;  // the producer's store, as cheap as it gets
      }
      reads[next++ & (reads.size() - 1)] = readGaze(reader, platform::monotonicNowNs());
    }
    const std::uint64_t allocations = allocation_counter::count() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
      state.SkipWithError("the read pass allocated");
    }
    benchmark::DoNotOptimize(reads.data());
  }
  closeGazeReader(reader);
  platform::releaseSharedBlock(block);
  platform::removeSharedBlockName(kBenchBlockName, errorText);
}
BENCHMARK(BM_ValidateReadPass)
    ->ArgName("producer")
    ->Arg(kMarkedSame)
    ->Arg(kMarkedNew)
    ->Arg(kUnmarked);

}  // namespace
