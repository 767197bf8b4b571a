/* The shared gaze block that gaze-overlay reads: its name, its 64-byte layout and the rule for
 * writing it. Standalone, for producers in C or C++; needs nothing but <stdint.h>.
 *
 * The producer creates the block, read-write for itself and readable by the user who runs
 * gaze-overlay:
 *   Windows: a named file mapping of GAZE_BLOCK_BYTES bytes (CreateFileMappingW on the paging file)
 *            called GAZE_BLOCK_NAME, in the reader's session;
 *   POSIX:   the shared-memory object "/" GAZE_BLOCK_NAME (shm_open, ftruncate, mmap).
 * Every value is little-endian, as x86-64 and ARM64 store them natively.
 *
 * Writing rule. The reader takes no lock: each pass it loads `valid` and, when it is exactly 1,
 * then the three direction floats, each once.
 *   - To publish a sample, store gazeDir.x, .y and .z, then store valid = 1.
 *   - To withdraw the sample (eyes lost, tracker paused, producer exiting), store valid = 0.
 * Store every field as one aligned 4-byte write (through a volatile pointer, or an atomic store),
 * never byte by byte: then no field is ever read half old and half new. On a CPU that may reorder
 * stores (ARM), make the store of valid a release store, so that it lands after the direction. A
 * sample may still mix two of your writes (x from one, y and z from the next); at tracker rates
 * that is one frame of a direction between two close ones, and the reader uses it as read. The
 * reader normalises the direction and ignores a sample with a NaN or infinite component.
 *
 * The bytes outside the fields below are the producer's own; the reader never looks at them. */
#ifndef GAZE_OVERLAY_GAZE_BLOCK_H
#define GAZE_OVERLAY_GAZE_BLOCK_H

#include <stdint.h>

#define GAZE_BLOCK_NAME "EyeTrackingMemmapData"
#define GAZE_BLOCK_BYTES 64

#define GAZE_BLOCK_DIR_X_OFFSET 24
#define GAZE_BLOCK_DIR_Y_OFFSET 28
#define GAZE_BLOCK_DIR_Z_OFFSET 32
#define GAZE_BLOCK_VALID_OFFSET 48

/* The word in `valid` that marks a usable sample; any other value means none. */
#define GAZE_BLOCK_VALID 1
#define GAZE_BLOCK_WITHDRAWN 0

/* A gaze direction in the headset's axes: +X right, +Y up, -Z forward. Any length but zero. */
typedef struct GazeBlockDirection {
  float x;
  float y;
  float z;
} GazeBlockDirection;

typedef struct GazeBlock {
  uint8_t producerHead[24];
  GazeBlockDirection gazeDir;
  uint8_t producerMiddle[12];
  int32_t valid; /* GAZE_BLOCK_VALID while gazeDir is usable */
  uint8_t producerTail[12];
} GazeBlock;

#ifdef __cplusplus
#define GAZE_BLOCK_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define GAZE_BLOCK_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* offsetof would need <stddef.h>; sizes prove the same. A struct exactly as large as the sum of
 * its members has no padding, so each member starts at the sum of the sizes before it. */
#define GAZE_BLOCK_MEMBER_BYTES(member) sizeof(((const GazeBlock*)0)->member)
GAZE_BLOCK_STATIC_ASSERT(sizeof(float) == 4 && sizeof(GazeBlockDirection) == 12,
                         "the direction is three 4-byte floats");
GAZE_BLOCK_STATIC_ASSERT(sizeof(GazeBlock) == GAZE_BLOCK_BYTES, "the block is 64 bytes");
GAZE_BLOCK_STATIC_ASSERT(GAZE_BLOCK_MEMBER_BYTES(producerHead) + GAZE_BLOCK_MEMBER_BYTES(gazeDir) +
                                 GAZE_BLOCK_MEMBER_BYTES(producerMiddle) +
                                 GAZE_BLOCK_MEMBER_BYTES(valid) +
                                 GAZE_BLOCK_MEMBER_BYTES(producerTail) ==
                             sizeof(GazeBlock),
                         "the block has no padding");
GAZE_BLOCK_STATIC_ASSERT(GAZE_BLOCK_MEMBER_BYTES(producerHead) == GAZE_BLOCK_DIR_X_OFFSET,
                         "gazeDir.x is at byte 24");
GAZE_BLOCK_STATIC_ASSERT(GAZE_BLOCK_DIR_X_OFFSET + sizeof(float) == GAZE_BLOCK_DIR_Y_OFFSET &&
                             GAZE_BLOCK_DIR_Y_OFFSET + sizeof(float) == GAZE_BLOCK_DIR_Z_OFFSET,
                         "gazeDir.y and gazeDir.z are at bytes 28 and 32");
GAZE_BLOCK_STATIC_ASSERT(GAZE_BLOCK_DIR_X_OFFSET + GAZE_BLOCK_MEMBER_BYTES(gazeDir) +
                                 GAZE_BLOCK_MEMBER_BYTES(producerMiddle) ==
                             GAZE_BLOCK_VALID_OFFSET,
                         "valid is at byte 48");
#undef GAZE_BLOCK_MEMBER_BYTES
#undef GAZE_BLOCK_STATIC_ASSERT

#endif /* GAZE_OVERLAY_GAZE_BLOCK_H */
