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
 * Freshness mark (optional). A producer that dies without withdrawing its sample leaves valid at
 * 1; a reader cannot tell that sample from a live one. A producer may therefore put a mark in
 * the first 24 bytes, which are otherwise its own (GazeBlockMark below):
 *   offset  0: GAZE_BLOCK_MARK_MAGIC, a 32-bit word that says the next fields are meant as such;
 *   offset  4: the mark's flags: 0, or GAZE_BLOCK_MARK_HEARTBEAT (below);
 *   offset  8: the sample counter, a 64-bit unsigned count that grows by one with each sample;
 *   offset 16: the sample's time, a 64-bit signed count of nanoseconds of the clock that every
 *              process of the machine shares: POSIX CLOCK_MONOTONIC (tv_sec * 1e9 + tv_nsec);
 *              Windows QueryPerformanceCounter converted to nanoseconds
 *              (gazeBlockCounterTicksToNs below).
 * To publish a sample with the mark: store gazeDir, then the time, then the counter, then
 * valid = 1 (a release store); store the magic word once, before the first sample. Each 8-byte
 * field is one aligned 8-byte write (a 64-bit atomic or volatile store). When the magic word is
 * there, a reader may refuse a sample that is older than it accepts, or whose counter has stopped;
 * without it the reader treats the first 24 bytes as the producer's own, as below. gaze-overlay
 * accepts half a second either way of its own clock (a time ahead by more is not on the shared
 * clock) and a counter that moved within the last half second.
 *
 * Heartbeat (optional, with the mark). A gaze that holds still is a sample that stays: a producer
 * that writes only when the gaze changes (a fixation) would see it refused as stale. Such a
 * producer sets GAZE_BLOCK_MARK_HEARTBEAT in the flags word (with the magic word, before the
 * first sample) and keeps the heartbeat at offset 40: a 64-bit signed time on the same clock,
 * when the producer last said that the sample in the block still holds. It stores the heartbeat
 * with each sample (after the sample's time, before the counter) and again at least every
 * GAZE_BLOCK_HEARTBEAT_INTERVAL_MS while it is alive and the sample holds, each time as one
 * aligned 8-byte store, the counter and the sample's time left as they are: a repeated sample is
 * the same sample, not a new one. A reader that knows the flag judges such a sample by the
 * heartbeat alone (gaze-overlay: half a second either way of its clock); the counter and the
 * sample's time then only tell new samples from repeated ones. A reader that knows only the mark
 * ignores the flag and, by the rule above, drops a sample that stayed for half a second: it may
 * lose a steady gaze, but never shows a dead producer's.
 *
 * The bytes outside the fields below are the producer's own; the reader never looks at them,
 * except for the mark when its magic word is present. */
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

#define GAZE_BLOCK_MARK_OFFSET 0
#define GAZE_BLOCK_MARK_FLAGS_OFFSET 4
#define GAZE_BLOCK_MARK_COUNTER_OFFSET 8
#define GAZE_BLOCK_MARK_TIME_OFFSET 16
#define GAZE_BLOCK_HEARTBEAT_OFFSET 40
/* "GZM1" in memory order: the word at offset 0 that says the block carries the mark. */
#define GAZE_BLOCK_MARK_MAGIC 0x314D5A47u
/* The flag that says the producer keeps the heartbeat at offset 40; other bits are 0. */
#define GAZE_BLOCK_MARK_HEARTBEAT 1u
/* The longest a producer with the heartbeat flag leaves between two heartbeats while alive. */
#define GAZE_BLOCK_HEARTBEAT_INTERVAL_MS 100

/* A gaze direction in the headset's axes: +X right, +Y up, -Z forward. Any length but zero. */
typedef struct GazeBlockDirection {
  float x;
  float y;
  float z;
} GazeBlockDirection;

/* The optional freshness mark in the producer's first 24 bytes (see above). */
typedef struct GazeBlockMark {
  uint32_t magic; /* GAZE_BLOCK_MARK_MAGIC when the fields below are meant as such */
  union {
    uint32_t flags;    /* 0, or GAZE_BLOCK_MARK_HEARTBEAT */
    uint32_t reserved; /* the same word, by its name before it held flags */
  };
  uint64_t sampleCounter;
  int64_t sampleTimeNs;
} GazeBlockMark;

typedef struct GazeBlock {
  GazeBlockMark mark; /* the producer's own bytes, or the optional mark */
  GazeBlockDirection gazeDir;
  uint8_t producerMiddle[4];
  int64_t heartbeatNs; /* with GAZE_BLOCK_MARK_HEARTBEAT: the producer's last heartbeat */
  int32_t valid;       /* GAZE_BLOCK_VALID while gazeDir is usable */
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
GAZE_BLOCK_STATIC_ASSERT(sizeof(GazeBlockMark) == 24 && sizeof(uint64_t) == 8,
                         "the mark is four fields in 24 bytes, without padding");
GAZE_BLOCK_STATIC_ASSERT(sizeof(float) == 4 && sizeof(GazeBlockDirection) == 12,
                         "the direction is three 4-byte floats");
GAZE_BLOCK_STATIC_ASSERT(sizeof(GazeBlock) == GAZE_BLOCK_BYTES, "the block is 64 bytes");
GAZE_BLOCK_STATIC_ASSERT(GAZE_BLOCK_MEMBER_BYTES(mark) + GAZE_BLOCK_MEMBER_BYTES(gazeDir) +
                                 GAZE_BLOCK_MEMBER_BYTES(producerMiddle) +
                                 GAZE_BLOCK_MEMBER_BYTES(heartbeatNs) +
                                 GAZE_BLOCK_MEMBER_BYTES(valid) +
                                 GAZE_BLOCK_MEMBER_BYTES(producerTail) ==
                             sizeof(GazeBlock),
                         "the block has no padding");
GAZE_BLOCK_STATIC_ASSERT(GAZE_BLOCK_MEMBER_BYTES(mark) == GAZE_BLOCK_DIR_X_OFFSET,
                         "gazeDir.x is at byte 24");
GAZE_BLOCK_STATIC_ASSERT(GAZE_BLOCK_DIR_X_OFFSET + sizeof(float) == GAZE_BLOCK_DIR_Y_OFFSET &&
                             GAZE_BLOCK_DIR_Y_OFFSET + sizeof(float) == GAZE_BLOCK_DIR_Z_OFFSET,
                         "gazeDir.y and gazeDir.z are at bytes 28 and 32");
GAZE_BLOCK_STATIC_ASSERT(GAZE_BLOCK_DIR_X_OFFSET + GAZE_BLOCK_MEMBER_BYTES(gazeDir) +
                                 GAZE_BLOCK_MEMBER_BYTES(producerMiddle) ==
                             GAZE_BLOCK_HEARTBEAT_OFFSET,
                         "the heartbeat is at byte 40");
GAZE_BLOCK_STATIC_ASSERT(GAZE_BLOCK_HEARTBEAT_OFFSET + GAZE_BLOCK_MEMBER_BYTES(heartbeatNs) ==
                             GAZE_BLOCK_VALID_OFFSET,
                         "valid is at byte 48");
#undef GAZE_BLOCK_MEMBER_BYTES
#undef GAZE_BLOCK_STATIC_ASSERT

/* Windows: a QueryPerformanceCounter value (ticks) in nanoseconds, given the counter's frequency
 * (QueryPerformanceFrequency), split so that it cannot overflow for centuries of uptime. This is
 * the conversion the reader's own clock makes; a producer must use it for the mark's time. */
static inline int64_t gazeBlockCounterTicksToNs(int64_t ticks, int64_t ticksPerSecond) {
  return (ticks / ticksPerSecond) * 1000000000 +
         ((ticks % ticksPerSecond) * 1000000000) / ticksPerSecond;
}

#endif /* GAZE_OVERLAY_GAZE_BLOCK_H */
