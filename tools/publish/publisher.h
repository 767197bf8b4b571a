// The gaze publisher's run: create the block, write samples at the chosen rate until done or
// asked to stop, remove the block.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/vec3.h"
#include "producer/gaze_block_writer.h"
#include "tools/publish/publish_options.h"

// What the timed sources (a fixed direction or a pattern) write at `tSeconds` after the first
// sample.
struct TimedSample {
  bool finished = false;  // the duration is over; nothing more is written
  bool paused = false;    // inside the pause window: the valid word is 0
  Vec3 direction{};
  std::int32_t validWord = 0;
};

// The sample of a timed source at `tSeconds`; pure, for the run and the tests.
TimedSample timedSample(const PublishOptions& options, double tSeconds);

// Where the run writes: progress lines (unless options.quiet) and errors.
struct PublishStreams {
  std::FILE* input = stdin;
  std::FILE* progress = stdout;
  std::FILE* errors = stderr;
};

// Runs the publisher: waits the start delay, creates the block (kExitFailed when it cannot),
// writes samples until the duration is over, the input ends (with --stdin), `stopRequested` is
// set or another process cuts the block (kExitFailed too), and removes the block on every way
// out. Returns the exit code.
int runPublisher(const PublishOptions& options, const PublishStreams& streams,
                 const std::atomic<bool>& stopRequested);
