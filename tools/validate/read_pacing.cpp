// The read pacing: the tracker's interval and delay learnt from its mark, the next read planned
// from them.
#include "tools/validate/read_pacing.h"

#include <algorithm>

namespace {

// Faster than this is not followed: the reads would come faster than the sleep can be trusted.
constexpr std::int64_t kShortestIntervalNs = 500'000;
constexpr std::int64_t kLongestIntervalNs = 1'000'000'000;
constexpr std::int64_t kShortestWaitNs = 100'000;
// After a sample found by the first read planned for it, the next is aimed this much earlier.
constexpr std::int64_t kLagStepNs = 10'000;
// Delays beyond this either way are clamped: the mark's time is the producer's to write.
constexpr std::int64_t kLongestLagNs = 60'000'000'000;

// b - a for any two 64-bit times, clamped to +-kLongestLagNs, without overflow.
std::int64_t clampedDifference(std::int64_t a, std::int64_t b) {
  const double d = static_cast<double>(b) - static_cast<double>(a);
  const double limit = static_cast<double>(kLongestLagNs);
  return static_cast<std::int64_t>(std::clamp(d, -limit, limit));
}

}  // namespace

std::int64_t nextReadWaitNs(ReadPacer& pacer, const GazeRead& read, std::int64_t pollNs) {
  if (!read.marked) {
    pacer = ReadPacer{};
    return pollNs;
  }
  const bool fresh = !pacer.seen || read.counter != pacer.counter;
  const std::int64_t lagNs = clampedDifference(read.sampleNs, read.readNs);
  if (fresh) {
    if (pacer.seen && read.counter > pacer.counter && read.sampleNs > pacer.sampleNs) {
      // Per counter step, so that samples the reader missed do not stretch it; smoothed, so
      // that one late sample does not move the plan far.
      const auto spanNs =
          static_cast<std::uint64_t>(read.sampleNs) - static_cast<std::uint64_t>(pacer.sampleNs);
      const std::uint64_t perStep = spanNs / (read.counter - pacer.counter);
      const auto stepNs = static_cast<std::int64_t>(
          std::clamp<std::uint64_t>(perStep, kShortestIntervalNs, kLongestIntervalNs));
      pacer.intervalNs =
          pacer.intervalNs == 0 ? stepNs : pacer.intervalNs + (stepNs - pacer.intervalNs) / 8;
    }
    if (!pacer.seen) {
      pacer.lagNs = lagNs;
    } else if (pacer.lateReads == 0) {
      pacer.lagNs = std::min(pacer.lagNs, lagNs) - kLagStepNs;
    } else {
      // Written between the read before, which did not see it, and this one.
      const std::int64_t missedLagNs = clampedDifference(read.sampleNs, pacer.lastReadNs);
      pacer.lagNs = std::min(missedLagNs + (lagNs - missedLagNs) / 2, lagNs);
    }
    pacer.counter = read.counter;
    pacer.sampleNs = read.sampleNs;
    pacer.seen = true;
    pacer.lateReads = 0;
  } else {
    ++pacer.lateReads;
  }
  pacer.lastReadNs = read.readNs;
  // A tracker at less than two thirds of the poll rate is seen whole by polling.
  if (pacer.intervalNs == 0 || 2 * pacer.intervalNs >= 3 * pollNs) {
    return pollNs;
  }
  const std::int64_t intervalNs = pacer.intervalNs;
  std::int64_t waitNs = 0;
  if (fresh) {
    // The next sample is expected at this one's time plus an interval plus the delay; this read
    // came `lagNs` after this one's time.
    waitNs = std::min(intervalNs + pacer.lagNs - lagNs, intervalNs);
  } else {
    // Late: an eighth of an interval, then a quarter, a half, a whole one.
    waitNs = (intervalNs / 8) << std::min(pacer.lateReads - 1, 3);
  }
  return std::clamp(waitNs, kShortestWaitNs, pollNs);
}
