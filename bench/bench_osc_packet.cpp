// Cost of the bridge's work per received packet, from its bytes to the block written, for each
// eye-look message type and for a bundle of them. The block is a private shared one, so a running
// eye tracker is left alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/gaze_block_layout.h"
#include "platform/shared_memory_producer.h"
#include "tests/support/osc_packets.h"
#include "tools/osc-bridge/osc_packet.h"

namespace {

constexpr char kBenchBlockName[] = "gaze-overlay-bench-osc-packet";

// A message at `address` with float `args`, or a bundle of four when `address` is null.
OscBytes makePacket(const char* address, std::initializer_list<float> args) {
  // A null address picks the bundle, and `args` is then ignored.
  if (address != nullptr) {
    return oscMessage(address, args);
  }
  // The bundle mixes three eye messages of different argument counts with one whose address lies
  // outside /tracking/eye.
  return oscBundle({oscMessage("/tracking/eye/LeftRightVec", {-0.1f, 0.0f, 1.0f, 0.1f, 0.0f, 1.0f}),
                    oscMessage("/tracking/eye/CenterVecFull", {0.0f, 0.0f, 2.0f}),
                    oscMessage("/tracking/eye/EyesClosedAmount", {0.1f}),
                    oscMessage("/avatar/parameters/SomethingElse", {0.5f})});
}

// Times handleOscPacket on the same bytes over and over. The packet is built by the caller before
// the loop, so encoding it is not in the measured time.
void runPacket(benchmark::State& state, const OscBytes& packet) {
  std::string errorText;
  // Clears a name that an interrupted run may have left behind, so that the create below starts
  // afresh.
  platform::removeSharedBlockName(kBenchBlockName, errorText);
  platform::ProducedBlock block;
  if (!platform::createSharedBlock(kBenchBlockName, kGazeBlockBytes, block, errorText)) {
    state.SkipWithError(("cannot create the block: " + errorText).c_str());
    return;
  }
  BridgeState bridge;
  bridge.blockView = block.view;
  bridge.settings = {0.8f, 500'000'000};
  std::int64_t nowNs = 0;
  for (auto _ : state) {
    // The time is made up, not read from a clock: it grows by 1000 before each call, so the first
    // packet arrives at 1000 and the third at 3000.
    benchmark::DoNotOptimize(handleOscPacket(bridge, packet.data(), packet.size(), nowNs += 1000));
  }
  // A total over the loop's iterations, not a rate; the bridge is new in each call, so nothing
  // carries over from an earlier benchmark.
  state.counters["refused"] = static_cast<double>(bridge.counts.refused);
  // `bridge.blockView` still points into the block, so no packet may be handled after this.
  platform::releaseSharedBlock(block);
  platform::removeSharedBlockName(kBenchBlockName, errorText);
}

void BM_CenterVec(benchmark::State& s) {
  runPacket(s, makePacket("/tracking/eye/CenterVec", {0.332f, 0.263f, 0.905f}));
}
void BM_CenterVecFull(benchmark::State& s) {
  runPacket(s, makePacket("/tracking/eye/CenterVecFull", {0.6f, 0.5f, 1.8f}));
}
void BM_LeftRightVec(benchmark::State& s) {
  runPacket(s, makePacket("/tracking/eye/LeftRightVec", {-0.1f, 0.0f, 1.0f, 0.1f, 0.0f, 1.0f}));
}
void BM_CenterPitchYaw(benchmark::State& s) {
  runPacket(s, makePacket("/tracking/eye/CenterPitchYaw", {-15.252f, 20.128f}));
}
void BM_CenterPitchYawDist(benchmark::State& s) {
  runPacket(s, makePacket("/tracking/eye/CenterPitchYawDist", {-15.252f, 20.128f, 1.5f}));
}
void BM_LeftRightPitchYaw(benchmark::State& s) {
  runPacket(s, makePacket("/tracking/eye/LeftRightPitchYaw", {-15.0f, 18.0f, -15.5f, 22.0f}));
}
void BM_EyesClosedAmount(benchmark::State& s) {
  runPacket(s, makePacket("/tracking/eye/EyesClosedAmount", {0.9f}));
}
void BM_BundleOfFour(benchmark::State& s) { runPacket(s, makePacket(nullptr, {})); }
// A hub's bundle as it comes about every 10 ms: a few hundred face values with an eye's x and y
// among them. The same bundle each time, so after the first its unchanged values write no sample,
// as during a fixation: the cost is the walk and the address lookups.
void BM_HubBundle(benchmark::State& s) {
  std::vector<OscBytes> elements;
  for (int i = 0; i < 240; ++i) {
    elements.push_back(oscMessage("/avatar/parameters/v2/FaceShape" + std::to_string(i), {0.5f}));
  }
  elements.push_back(oscMessage("/avatar/parameters/v2/EyeLeftY", {0.0f}));
  elements.push_back(oscMessage("/avatar/parameters/v2/EyeLeftX", {0.1f}));
  runPacket(s, oscBundle(elements));
}
void BM_MalformedRefused(benchmark::State& s) {
  OscBytes packet = makePacket("/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f});
  packet.resize(packet.size() - 4);
  runPacket(s, packet);
}

BENCHMARK(BM_CenterVec);
BENCHMARK(BM_CenterVecFull);
BENCHMARK(BM_LeftRightVec);
BENCHMARK(BM_CenterPitchYaw);
BENCHMARK(BM_CenterPitchYawDist);
BENCHMARK(BM_LeftRightPitchYaw);
BENCHMARK(BM_EyesClosedAmount);
BENCHMARK(BM_BundleOfFour);
BENCHMARK(BM_HubBundle);
BENCHMARK(BM_MalformedRefused);

}  // namespace
