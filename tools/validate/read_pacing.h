// When gaze-validate reads the block next. A marked tracker faster than polling can follow is
// read at its own rate: the next read is due when the next sample is expected (the last sample's
// time, plus the tracker's interval, plus the delay from a sample's time to its write), and comes
// again after longer and longer waits while the sample is late. The delay is learnt by aiming a
// little earlier after each sample found at once, and by halving the span between the read that
// was too early and the one that found it. Anything else is read every poll interval. Pure: the
// caller sleeps.
#pragma once

#include <cstdint>

#include "tools/validate/quality_figures.h"

struct ReadPacer {
  std::int64_t intervalNs = 0;  // the tracker's sample interval, once two samples told it
  std::int64_t lagNs = 0;       // the delay from a sample's time to its write, as learnt
  std::int64_t lastReadNs = 0;  // the previous read's time
  std::uint64_t counter = 0;    // of the last sample read
  std::int64_t sampleNs = 0;
  bool seen = false;  // a marked sample has been read
  int lateReads = 0;  // reads since the last new sample
};

// The wait before the read after `read`, given the poll interval. Never longer than `pollNs`.
std::int64_t nextReadWaitNs(ReadPacer& pacer, const GazeRead& read, std::int64_t pollNs);
