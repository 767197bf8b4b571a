// Fuzzes the bridge's packet handler: any bytes as a received packet, into a plain block. Fails
// on a crash or sanitizer report, on a non-finite or non-unit direction written with valid 1, and
// on a valid word other than 0 or 1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/gaze_block_layout.h"
#include "tools/osc-bridge/osc_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GazeBlock block{};
  BridgeState state;
  state.blockView = &block;
  state.settings = {0.8f, 500'000'000};
  // The first byte decides whether the eyes start closed, so both paths see every packet.
  state.eyesClosed = size > 0 && (data[0] & 1) != 0;
  const bool taken = handleOscPacket(state, data, size, 1);
  checkGazeTimeout(state, 2);
  if (block.valid != 0 && block.valid != 1) std::abort();
  if (!taken && (block.valid != 0 || state.counts.refused != 1)) std::abort();
  const Vec3 d{block.gazeDir.x, block.gazeDir.y, block.gazeDir.z};
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) std::abort();
  if (block.valid == 1 && std::fabs(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - 1.0f) > 1e-4f) {
    std::abort();
  }
  return 0;
}
