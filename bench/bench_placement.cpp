// Cost of the per-pass placement math: target, fade, cursor and both look-at matrices, as one
// pass computes them from a head pose and a gaze sample.
#include <benchmark/benchmark.h>

#include "vr/placement.h"

namespace {

vr::HmdMatrix34_t headPose() {
  // Turned a little left and tilted down, 1.7 m up.
  vr::HmdMatrix34_t m = {
      {{0.94f, -0.1f, 0.32f, 0.2f}, {0.0f, 0.95f, 0.31f, 1.7f}, {-0.34f, -0.29f, 0.89f, -0.1f}}};
  return m;
}

void BM_PassPlacement(benchmark::State& state) {
  vr::HmdMatrix34_t head = headPose();
  Vec3 gaze{0.1f, -0.05f, -0.99f};
  for (auto _ : state) {
    benchmark::DoNotOptimize(head);
    benchmark::DoNotOptimize(gaze);
    const Placement target = targetPlacement(head, kPassDropMeters);
    vr::HmdMatrix34_t targetTransform = lookAtTransform(target.position, target.facePoint);
    float alpha = pitchFadeAlpha(head, 45.0f, 20.0f);
    const Placement cursor = cursorPlacement(head, gaze);
    vr::HmdMatrix34_t cursorTransform = lookAtTransform(cursor.position, cursor.facePoint);
    benchmark::DoNotOptimize(targetTransform);
    benchmark::DoNotOptimize(alpha);
    benchmark::DoNotOptimize(cursorTransform);
  }
}
BENCHMARK(BM_PassPlacement);

void BM_LookAtTransform(benchmark::State& state) {
  Vec3 position{0.3f, 0.9f, -0.8f};
  Vec3 facePoint{0.0f, 1.7f, 0.0f};
  for (auto _ : state) {
    benchmark::DoNotOptimize(position);
    benchmark::DoNotOptimize(facePoint);
    vr::HmdMatrix34_t m = lookAtTransform(position, facePoint);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_LookAtTransform);

}  // namespace

BENCHMARK_MAIN();
