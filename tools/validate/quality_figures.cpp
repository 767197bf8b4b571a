// The data-quality figures: which reads hold a usable sample and which are a sample's first read,
// then the figures of each target's measured window and of the whole run.
#include "quality_figures.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kNsPerMs = 1e6;
constexpr double kNsPerSecond = 1e9;
// A marked sample counts as stale once it is this many sample intervals older than usual...
constexpr double kStaleIntervals = 3.0;
// ...and never sooner than this past the usual age, for producers that write in bursts.
constexpr double kMinStaleMarginNs = 20.0 * kNsPerMs;

// to - from in double: the mark's time is the producer's to write, and an integer difference of
// two arbitrary 64-bit times could overflow.
double nsBetween(std::int64_t from, std::int64_t to) {
  return static_cast<double>(to) - static_cast<double>(from);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Nearest rank: the smallest value that at least `share` of the values do not exceed.
double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

bool sameDirection(const Dir3& a, const Dir3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Which valid reads are a sample's first read, before any is found stale.
std::vector<bool> firstReads(std::span<const GazeRead> reads, const std::vector<bool>& usable,
                             bool exact) {
  std::vector<bool> first(reads.size(), false);
  const GazeRead* last = nullptr;  // the last usable read, while no gap has come since
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (!usable[i]) {
      last = nullptr;
      continue;
    }
    const GazeRead& read = reads[i];
    first[i] = last == nullptr ||
               (exact ? read.counter != last->counter : !sameDirection(read.dir, last->dir));
    last = &read;
  }
  return first;
}

// What the summary pools over the windows.
struct Pool {
  double usableNs = 0.0;
  double totalNs = 0.0;
  std::uint64_t counterSpan = 0;
  double counterSpanNs = 0.0;
  std::vector<double> agesMs;
  std::vector<double> readGapsNs;
};

template <typename T>
std::optional<double> meanOf(double sum, T count) {
  return count > 0 ? std::optional<double>(sum / static_cast<double>(count)) : std::nullopt;
}

// The sample rate and the sample ages of `f` from the sums of its reads. With the mark the rate
// is the producer's (counter steps over their time) and the ages are measured; without it the
// rate is the distinct samples per second of usable time and the ages an estimate.
void fillRateAndAge(const Pool& pool, bool exact, Figures& f) {
  if (exact && pool.counterSpanNs > 0.0) {
    f.rateHz = static_cast<double>(pool.counterSpan) * kNsPerSecond / pool.counterSpanNs;
  } else if (!exact && pool.usableNs > 0.0) {
    f.rateHz = static_cast<double>(f.samples) * kNsPerSecond / pool.usableNs;
  }
  if (exact && !pool.agesMs.empty()) {
    f.ageMedianMs = median(pool.agesMs);
    f.ageP95Ms = percentile(pool.agesMs, 0.95);
  } else if (!exact && !pool.readGapsNs.empty()) {
    // A sample lands at any moment between two reads: its age at the first read is spread
    // evenly over one read interval (the producer's own delay is not known).
    const double gapMs = median(pool.readGapsNs) / kNsPerMs;
    f.ageMedianMs = 0.5 * gapMs;
    f.ageP95Ms = 0.95 * gapMs;
  }
}

// The figures of the reads [begin, end), those of the window [fromNs, toNs).
Figures windowFigures(std::span<const GazeRead> reads, const std::vector<ReadVerdict>& verdicts,
                      std::size_t begin, std::size_t end, const TargetWindow& window, bool exact,
                      Pool& pool) {
  Figures f;
  f.reads = end - begin;
  f.measuredSeconds = static_cast<double>(window.measureToNs - window.measureFromNs) / kNsPerSecond;
  if (f.reads == 0) {
    return f;
  }

  const Dir3& target = window.direction;
  const double targetYaw = yawDeg(target);
  const double targetPitch = pitchDeg(target);
  double angleSum = 0.0;
  double yawSum = 0.0;
  double pitchSum = 0.0;
  double usableNs = 0.0;
  double totalNs = 0.0;
  double s2sSquares = 0.0;
  std::vector<Dir3> samples;
  std::vector<double> agesMs;
  std::vector<double> readGapsNs;
  const GazeRead* previousSample = nullptr;  // within the current run without a gap
  const GazeRead* firstSample = nullptr;
  const GazeRead* lastSample = nullptr;

  for (std::size_t i = begin; i < end; ++i) {
    const GazeRead& read = reads[i];
    // Each read stands for the time until the next one (or the window's end); the time before
    // the window's first read takes that read's state.
    const std::int64_t startNs = i == begin ? window.measureFromNs : read.readNs;
    const std::int64_t stopNs = i + 1 < end ? reads[i + 1].readNs : window.measureToNs;
    const double spanNs = static_cast<double>(std::max<std::int64_t>(stopNs - startNs, 0));
    totalNs += spanNs;
    if (i + 1 < end) {
      readGapsNs.push_back(static_cast<double>(reads[i + 1].readNs - read.readNs));
    }
    if (!verdicts[i].usable) {
      previousSample = nullptr;  // a gap ends the run of successive samples
      continue;
    }
    usableNs += spanNs;
    ++f.validReads;
    angleSum += angleDeg(read.dir, target);
    yawSum += wrapDeg(yawDeg(read.dir) - targetYaw);
    pitchSum += pitchDeg(read.dir) - targetPitch;
    if (!verdicts[i].firstRead) {
      continue;  // the same sample read again
    }
    samples.push_back(normalised(read.dir));
    if (exact) {
      agesMs.push_back(nsBetween(read.sampleNs, read.readNs) / kNsPerMs);
    }
    if (firstSample == nullptr) {
      firstSample = &read;
    }
    lastSample = &read;
    // With counters a pair is successive only when no sample was missed between the two.
    if (previousSample != nullptr && (!exact || read.counter == previousSample->counter + 1)) {
      const double a = angleDeg(previousSample->dir, read.dir);
      s2sSquares += a * a;
      ++f.pairs;
    }
    previousSample = &read;
  }

  f.samples = samples.size();
  f.accuracyDeg = meanOf(angleSum, f.validReads);
  f.horizontalDeg = meanOf(yawSum, f.validReads);
  f.verticalDeg = meanOf(pitchSum, f.validReads);
  if (f.pairs > 0) {
    f.rmsS2sDeg = std::sqrt(s2sSquares / static_cast<double>(f.pairs));
  }
  if (!samples.empty()) {
    Dir3 sum{0.0, 0.0, 0.0};
    for (const Dir3& s : samples) {
      sum = Dir3{sum.x + s.x, sum.y + s.y, sum.z + s.z};
    }
    const Dir3 mean = normalised(sum);
    double squares = 0.0;
    for (const Dir3& s : samples) {
      const double a = angleDeg(s, mean);
      squares += a * a;
    }
    f.sdDeg = std::sqrt(squares / static_cast<double>(samples.size()));
  }
  if (totalNs > 0.0) {
    f.lossShare = 1.0 - usableNs / totalNs;
  }

  std::uint64_t counterSpan = 0;
  double counterSpanNs = 0.0;
  if (exact && firstSample != lastSample && lastSample->counter > firstSample->counter &&
      lastSample->sampleNs > firstSample->sampleNs) {
    counterSpan = lastSample->counter - firstSample->counter;
    counterSpanNs = nsBetween(firstSample->sampleNs, lastSample->sampleNs);
  }
  const Pool own{usableNs, totalNs, counterSpan, counterSpanNs, agesMs, readGapsNs};
  fillRateAndAge(own, exact, f);

  pool.usableNs += usableNs;
  pool.totalNs += totalNs;
  pool.counterSpan += counterSpan;
  pool.counterSpanNs += counterSpanNs;
  pool.agesMs.insert(pool.agesMs.end(), agesMs.begin(), agesMs.end());
  pool.readGapsNs.insert(pool.readGapsNs.end(), readGapsNs.begin(), readGapsNs.end());
  return f;
}

// Accuracy and precision: the mean over the targets that have the figure.
void meanOverTargets(const std::vector<Figures>& targets, std::optional<double> Figures::*figure,
                     Figures& summary) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const Figures& t : targets) {
    if (t.*figure) {
      sum += *(t.*figure);
      ++count;
    }
  }
  summary.*figure = meanOf(sum, count);
}

}  // namespace

std::vector<ReadVerdict> judgeReads(std::span<const GazeRead> reads,
                                    std::optional<double>& staleAfterMs, bool& exact) {
  std::vector<bool> usable(reads.size());
  bool anyValid = false;
  exact = true;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    usable[i] = reads[i].valid;
    if (reads[i].valid) {
      anyValid = true;
      exact = exact && reads[i].marked;
    }
  }
  exact = exact && anyValid;
  std::vector<bool> first = firstReads(reads, usable, exact);

  staleAfterMs.reset();
  if (exact) {
    // The usual age at first read and the producer's sample interval, from the counters and
    // times of successive samples; a read much older than usual is of a producer that stopped.
    std::vector<double> agesNs;
    std::vector<double> intervalsNs;
    const GazeRead* previous = nullptr;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      if (!first[i]) {
        continue;
      }
      agesNs.push_back(nsBetween(reads[i].sampleNs, reads[i].readNs));
      if (previous != nullptr && reads[i].counter > previous->counter &&
          reads[i].sampleNs > previous->sampleNs) {
        intervalsNs.push_back(nsBetween(previous->sampleNs, reads[i].sampleNs) /
                              static_cast<double>(reads[i].counter - previous->counter));
      }
      previous = &reads[i];
    }
    const double intervalNs = intervalsNs.empty() ? 0.0 : median(intervalsNs);
    const double limitNs =
        median(agesNs) + std::max(kStaleIntervals * intervalNs, kMinStaleMarginNs);
    staleAfterMs = limitNs / kNsPerMs;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      // A sample kept by a live producer's heartbeat (judged at the read) ages without going
      // stale.
      if (usable[i] && !reads[i].heartbeat &&
          nsBetween(reads[i].sampleNs, reads[i].readNs) > limitNs) {
        usable[i] = false;
      }
    }
    first = firstReads(reads, usable, exact);
  }

  std::vector<ReadVerdict> verdicts(reads.size());
  for (std::size_t i = 0; i < reads.size(); ++i) {
    verdicts[i] = ReadVerdict{usable[i], first[i]};
  }
  return verdicts;
}

RunFigures computeFigures(std::span<const GazeRead> reads, std::span<const TargetWindow> windows) {
  RunFigures run;
  const std::vector<ReadVerdict> verdicts = judgeReads(reads, run.staleAfterMs, run.exact);

  Pool pool;
  Figures& s = run.summary;
  for (const TargetWindow& window : windows) {
    // Reads are in time order; a window's reads are one stretch of them.
    const auto byTime = [](const GazeRead& r, std::int64_t t) { return r.readNs < t; };
    const auto begin = static_cast<std::size_t>(
        std::lower_bound(reads.begin(), reads.end(), window.measureFromNs, byTime) - reads.begin());
    const auto end = static_cast<std::size_t>(
        std::lower_bound(reads.begin(), reads.end(), window.measureToNs, byTime) - reads.begin());
    Figures f =
        windowFigures(reads, verdicts, begin, std::max(begin, end), window, run.exact, pool);
    s.reads += f.reads;
    s.validReads += f.validReads;
    s.samples += f.samples;
    s.pairs += f.pairs;
    s.measuredSeconds += f.measuredSeconds;
    run.targets.push_back(f);
  }

  for (auto figure : {&Figures::accuracyDeg, &Figures::horizontalDeg, &Figures::verticalDeg,
                      &Figures::rmsS2sDeg, &Figures::sdDeg}) {
    meanOverTargets(run.targets, figure, s);
  }
  if (pool.totalNs > 0.0) {
    s.lossShare = 1.0 - pool.usableNs / pool.totalNs;
  }
  fillRateAndAge(pool, run.exact, s);
  return run;
}
