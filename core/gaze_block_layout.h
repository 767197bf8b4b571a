// The block the eye-tracking process publishes, as the program sees it. The layout is the one
// producers build against (include/gaze_overlay/gaze_block.h); the checks below pin the names
// the program uses to it.
#pragma once

#include <cstddef>

#include "core/vec3.h"
#include "gaze_overlay/gaze_block.h"

inline constexpr char kGazeBlockName[] = GAZE_BLOCK_NAME;
inline constexpr std::size_t kGazeBlockBytes = GAZE_BLOCK_BYTES;

// Producers and tests write a Vec3 where the block holds its direction.
static_assert(sizeof(Vec3) == sizeof(GazeBlockDirection));
static_assert(offsetof(Vec3, y) == offsetof(GazeBlockDirection, y));
static_assert(offsetof(Vec3, z) == offsetof(GazeBlockDirection, z));

static_assert(offsetof(GazeBlock, gazeDir) + offsetof(GazeBlockDirection, x) ==
              GAZE_BLOCK_DIR_X_OFFSET);
static_assert(offsetof(GazeBlock, gazeDir) + offsetof(GazeBlockDirection, y) ==
              GAZE_BLOCK_DIR_Y_OFFSET);
static_assert(offsetof(GazeBlock, gazeDir) + offsetof(GazeBlockDirection, z) ==
              GAZE_BLOCK_DIR_Z_OFFSET);
static_assert(offsetof(GazeBlock, valid) == GAZE_BLOCK_VALID_OFFSET);
