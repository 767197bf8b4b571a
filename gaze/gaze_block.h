// The 64-byte block the eye-tracking process publishes: where the gaze direction and its valid
// word sit. The rest of the block belongs to the producer and is never read here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/vec3.h"

inline constexpr char kGazeBlockName[] = "EyeTrackingMemmapData";
inline constexpr std::size_t kGazeBlockBytes = 64;

struct GazeBlock {
  std::uint8_t producerHead[24];
  Vec3 gazeDir;  // head coordinates; any length
  std::uint8_t producerMiddle[12];
  std::int32_t valid;  // a sample only when exactly 1
  std::uint8_t producerTail[12];
};

static_assert(sizeof(GazeBlock) == kGazeBlockBytes);
static_assert(offsetof(GazeBlock, gazeDir) == 24);
static_assert(offsetof(GazeBlock, gazeDir) + offsetof(Vec3, y) == 28);
static_assert(offsetof(GazeBlock, gazeDir) + offsetof(Vec3, z) == 32);
static_assert(offsetof(GazeBlock, valid) == 48);
