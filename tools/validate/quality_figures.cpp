// The data-quality figures: which reads hold a usable sample and which are a sample's first read,
// then the figures of each target's measured window and of the whole run.
#include "tools/validate/quality_figures.h"

#include <algorithm>
#include <cmath>

#include "platform/units.h"

namespace {

constexpr double kNsPerMs = static_cast<double>(platform::kNsPerMs);
constexpr double kNsPerSecond = static_cast<double>(platform::kNsPerSecond);
// A marked sample counts as stale once it is this many sample intervals older than usual...
constexpr double kStaleIntervals = 3.0;
// ...and never sooner than this past the usual age, for producers that write in bursts.
constexpr double kMinStaleMarginNs = 20.0 * kNsPerMs;
// The 68 % bivariate contour ellipse: its area is 2 pi k sx sy sqrt(1 - rho^2), k = -ln(1 - 0.68).
const double kBceaK = -std::log(1.0 - 0.68);

// to - from in double: the mark's time is the producer's to write, and an integer difference of
// two arbitrary 64-bit times could overflow.
double nsBetween(std::int64_t from, std::int64_t to) {
  return static_cast<double>(to) - static_cast<double>(from);
}

// The lists of a long run hold a value per sample: they are sorted where they are, and kept in
// single precision (ages and intervals in milliseconds or nanoseconds lose nothing that matters).
template <typename T>
double median(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1
             ? static_cast<double>(values[n / 2])
             : 0.5 * (static_cast<double>(values[n / 2 - 1]) + static_cast<double>(values[n / 2]));
}

// Nearest rank: the smallest value that at least `share` of the values do not exceed.
template <typename T>
double percentile(std::vector<T>& values, double share) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return static_cast<double>(values[std::max<std::size_t>(rank, 1) - 1]);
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

// The counter steps between two successive samples seen and the time they took by the samples'
// times. In single precision: a run at 1 kHz holds one per sample.
struct CounterSteps {
  float count = 0.0f;
  float ns = 0.0f;
};

// What the summary pools over the windows.
struct Pool {
  double usableNs = 0.0;
  double totalNs = 0.0;
  std::size_t delivered = 0;        // samples seen, and with the mark those the reader missed
  std::vector<CounterSteps> steps;  // between successive samples seen
  std::vector<float> agesMs;        // with the mark
  std::vector<float> readGapsNs;    // without it

  void reserve(std::size_t reads, bool exact) {
    (exact ? agesMs : readGapsNs).reserve(reads);
    if (exact) {
      steps.reserve(reads);
    }
  }

  void add(const Pool& other) {
    usableNs += other.usableNs;
    totalNs += other.totalNs;
    delivered += other.delivered;
    steps.insert(steps.end(), other.steps.begin(), other.steps.end());
    agesMs.insert(agesMs.end(), other.agesMs.begin(), other.agesMs.end());
    readGapsNs.insert(readGapsNs.end(), other.readGapsNs.begin(), other.readGapsNs.end());
  }
};

// A distinct usable sample of a window.
struct Sample {
  Dir3 dir;  // unit
  double yawDeg = 0.0;
  double pitchDeg = 0.0;
  std::size_t read = 0;   // the index of its first read
  bool runStart = false;  // the first after a gap (or the window's start)
  bool outlier = false;
};

template <typename T>
std::optional<double> meanOf(double sum, T count) {
  return count > 0 ? std::optional<double>(sum / static_cast<double>(count)) : std::nullopt;
}

std::optional<double> rmsOf(double squares, std::size_t count) {
  return count > 0 ? std::optional<double>(std::sqrt(squares / static_cast<double>(count)))
                   : std::nullopt;
}

// The tracker's own rate from the counter: its steps over their time between successive samples
// seen with no gap between them, leaving out those that took more than twice the median time per
// step (a stall, or loss the counter did not step over). So neither loss nor the producer's
// counter convention lowers it, and a producer that writes late samples in a burst to keep its
// rate keeps it.
std::optional<double> counterRateHz(const std::vector<CounterSteps>& steps) {
  const auto perStepNs = [](const CounterSteps& s) {
    return static_cast<double>(s.ns) / static_cast<double>(s.count);
  };
  std::vector<float> sorted;
  sorted.reserve(steps.size());
  for (const CounterSteps& s : steps) {
    sorted.push_back(static_cast<float>(perStepNs(s)));
  }
  const double limitNs = 2.0 * median(sorted);
  double count = 0.0;
  double ns = 0.0;
  for (const CounterSteps& s : steps) {
    if (perStepNs(s) <= limitNs) {
      count += static_cast<double>(s.count);
      ns += static_cast<double>(s.ns);
    }
  }
  return ns > 0.0 ? std::optional<double>(count * kNsPerSecond / ns) : std::nullopt;
}

// The rates and the sample ages of `f` from the sums of its reads. With the mark the rate is the
// counter's and the ages are measured; without it the rate is the distinct samples per second of
// usable time and the ages an estimate.
void fillRateAndAge(Pool& pool, bool exact, Figures& f) {
  if (exact && !pool.steps.empty()) {
    f.rateHz = counterRateHz(pool.steps);
  } else if (!exact && pool.usableNs > 0.0) {
    f.rateHz = static_cast<double>(f.samples) * kNsPerSecond / pool.usableNs;
  }
  if (f.measuredSeconds > 0.0) {
    f.effectiveRateHz = static_cast<double>(pool.delivered) / f.measuredSeconds;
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

// Marks the samples further than `outlierDeg` from the median yaw and pitch of them all.
void markOutliers(std::vector<Sample>& samples, double outlierDeg) {
  std::vector<double> yaws;
  std::vector<double> pitches;
  for (const Sample& s : samples) {
    yaws.push_back(s.yawDeg);
    pitches.push_back(s.pitchDeg);
  }
  const Dir3 middle = directionFromYawPitch(median(yaws), median(pitches));
  for (Sample& s : samples) {
    s.outlier = angleDeg(s.dir, middle) > outlierDeg;
  }
}

// Accuracy from the used samples' centroid; the mean angle beside it.
void fillAccuracy(const std::vector<Sample>& samples, const Dir3& target, Figures& f) {
  Dir3 sum{0.0, 0.0, 0.0};
  double angleSum = 0.0;
  for (const Sample& s : samples) {
    if (!s.outlier) {
      sum = Dir3{sum.x + s.dir.x, sum.y + s.dir.y, sum.z + s.dir.z};
      angleSum += angleDeg(s.dir, target);
    }
  }
  if (f.usedSamples == 0 || length(sum) == 0.0) {
    return;
  }
  const Dir3 centroid = normalised(sum);
  f.centroid = centroid;
  f.accuracyDeg = angleDeg(centroid, target);
  f.horizontalDeg = wrapDeg(yawDeg(centroid) - yawDeg(target));
  f.verticalDeg = pitchDeg(centroid) - pitchDeg(target);
  f.meanAngleDeg = meanOf(angleSum, f.usedSamples);
}

// RMS-S2S over successive used samples (a gap or an outlier ends a run), SD around the centroid,
// their parts, and BCEA.
void fillPrecision(const std::vector<Sample>& samples, Figures& f) {
  double s2s = 0.0;
  double s2sYaw = 0.0;
  double s2sPitch = 0.0;
  const Sample* previous = nullptr;
  for (const Sample& s : samples) {
    if (s.outlier || s.runStart) {
      previous = nullptr;
    }
    if (s.outlier) {
      continue;
    }
    if (previous != nullptr) {
      const double a = angleDeg(previous->dir, s.dir);
      const double dy = wrapDeg(s.yawDeg - previous->yawDeg);
      const double dp = s.pitchDeg - previous->pitchDeg;
      s2s += a * a;
      s2sYaw += dy * dy;
      s2sPitch += dp * dp;
      ++f.pairs;
    }
    previous = &s;
  }
  f.rmsS2sDeg = rmsOf(s2s, f.pairs);
  f.rmsS2sHorizontalDeg = rmsOf(s2sYaw, f.pairs);
  f.rmsS2sVerticalDeg = rmsOf(s2sPitch, f.pairs);
  if (!f.centroid) {
    return;
  }

  const double centreYaw = yawDeg(*f.centroid);
  const double centrePitch = pitchDeg(*f.centroid);
  double sd = 0.0;
  double sdYaw = 0.0;
  double sdPitch = 0.0;
  double yawSum = 0.0;
  double pitchSum = 0.0;
  for (const Sample& s : samples) {
    if (s.outlier) {
      continue;
    }
    const double a = angleDeg(s.dir, *f.centroid);
    const double dy = wrapDeg(s.yawDeg - centreYaw);
    const double dp = s.pitchDeg - centrePitch;
    sd += a * a;
    sdYaw += dy * dy;
    sdPitch += dp * dp;
    yawSum += dy;
    pitchSum += dp;
  }
  const std::size_t n = f.usedSamples;
  f.sdDeg = rmsOf(sd, n);
  f.sdHorizontalDeg = rmsOf(sdYaw, n);
  f.sdVerticalDeg = rmsOf(sdPitch, n);
  if (n < 2) {
    return;
  }
  // Variances and covariance of yaw and pitch about their own means.
  const double count = static_cast<double>(n);
  const double meanYaw = yawSum / count;
  const double meanPitch = pitchSum / count;
  double varYaw = 0.0;
  double varPitch = 0.0;
  double cov = 0.0;
  for (const Sample& s : samples) {
    if (!s.outlier) {
      const double dy = wrapDeg(s.yawDeg - centreYaw) - meanYaw;
      const double dp = s.pitchDeg - centrePitch - meanPitch;
      varYaw += dy * dy;
      varPitch += dp * dp;
      cov += dy * dp;
    }
  }
  varYaw /= count;
  varPitch /= count;
  cov /= count;
  // sx sy sqrt(1 - rho^2) = sqrt(sx^2 sy^2 - cov^2), which needs no division by a zero spread.
  f.bceaDeg2 = 2.0 * kPi * kBceaK * std::sqrt(std::max(varYaw * varPitch - cov * cov, 0.0));
}

TargetState stateOf(const Figures& f, const TargetWindow& window, const FigureSettings& settings) {
  if (f.samples == 0) {
    return TargetState::kNoData;
  }
  if (!window.headTracked) {
    return TargetState::kHeadNotTracked;
  }
  return f.usedSamples < settings.minSamples ? TargetState::kTooFewSamples : TargetState::kMeasured;
}

// The figures of the reads [begin, end), those of the window [fromNs, toNs). Marks the window's
// outliers in `verdicts`.
Figures windowFigures(std::span<const GazeRead> reads, std::vector<ReadVerdict>& verdicts,
                      std::size_t begin, std::size_t end, const TargetWindow& window, bool exact,
                      const FigureSettings& settings, Pool& pool) {
  Figures f;
  f.reads = end - begin;
  f.measuredSeconds = static_cast<double>(window.measureToNs - window.measureFromNs) / kNsPerSecond;

  Pool own;
  own.reserve(end - begin, exact);
  std::vector<Sample> samples;
  samples.reserve(end - begin);
  const GazeRead* previousSample = nullptr;  // within the current run without a gap
  for (std::size_t i = begin; i < end; ++i) {
    const GazeRead& read = reads[i];
    // Each read stands for the time until the next one (or the window's end); the time before
    // the window's first read takes that read's state.
    const std::int64_t startNs = i == begin ? window.measureFromNs : read.readNs;
    const std::int64_t stopNs = i + 1 < end ? reads[i + 1].readNs : window.measureToNs;
    const double spanNs = static_cast<double>(std::max<std::int64_t>(stopNs - startNs, 0));
    own.totalNs += spanNs;
    if (!exact && i + 1 < end) {
      own.readGapsNs.push_back(static_cast<float>(reads[i + 1].readNs - read.readNs));
    }
    if (!verdicts[i].usable) {
      previousSample = nullptr;  // a gap ends the run of successive samples
      continue;
    }
    own.usableNs += spanNs;
    ++f.validReads;
    // The same sample read again counts once; but the sample in force when the window opens is
    // one of its samples, though it was first read before.
    if (!verdicts[i].firstRead && previousSample != nullptr) {
      continue;
    }
    const Dir3 unit = normalised(read.dir);
    samples.push_back(Sample{unit, yawDeg(unit), pitchDeg(unit), i, previousSample == nullptr});
    if (exact) {
      if (verdicts[i].firstRead) {
        own.agesMs.push_back(static_cast<float>(nsBetween(read.sampleNs, read.readNs) / kNsPerMs));
      }
      // Counter steps between two samples seen with no gap between them: the producer's time per
      // step, and those it wrote that the reader never saw.
      if (previousSample != nullptr && read.counter > previousSample->counter &&
          read.sampleNs > previousSample->sampleNs) {
        const std::uint64_t steps = read.counter - previousSample->counter;
        own.steps.push_back(
            CounterSteps{static_cast<float>(steps),
                         static_cast<float>(nsBetween(previousSample->sampleNs, read.sampleNs))});
        f.readerMissed += static_cast<std::size_t>(steps - 1);
      }
    }
    previousSample = &read;
  }

  f.samples = samples.size();
  own.delivered = f.samples + f.readerMissed;
  if (!samples.empty()) {
    markOutliers(samples, settings.outlierDeg);
    for (const Sample& s : samples) {
      verdicts[s.read].outlier = s.outlier;
      f.usedSamples += s.outlier ? 0 : 1;
    }
    fillAccuracy(samples, window.direction, f);
    fillPrecision(samples, f);
  }
  if (own.totalNs > 0.0) {
    f.lossShare = 1.0 - own.usableNs / own.totalNs;
  }
  fillRateAndAge(own, exact, f);
  f.state = stateOf(f, window, settings);
  pool.add(own);
  return f;
}

// Accuracy and precision: the mean over the measured targets that have the figure.
void meanOverTargets(const std::vector<Figures>& targets, std::optional<double> Figures::*figure,
                     Figures& summary) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const Figures& t : targets) {
    if (t.state == TargetState::kMeasured && t.*figure) {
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
    std::vector<float> agesNs;
    std::vector<float> intervalsNs;
    agesNs.reserve(reads.size());
    intervalsNs.reserve(reads.size());
    const GazeRead* previous = nullptr;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      if (!first[i]) {
        continue;
      }
      agesNs.push_back(static_cast<float>(nsBetween(reads[i].sampleNs, reads[i].readNs)));
      if (previous != nullptr && reads[i].counter > previous->counter &&
          reads[i].sampleNs > previous->sampleNs) {
        intervalsNs.push_back(
            static_cast<float>(nsBetween(previous->sampleNs, reads[i].sampleNs) /
                               static_cast<double>(reads[i].counter - previous->counter)));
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
    verdicts[i] = ReadVerdict{usable[i], first[i], false};
  }
  return verdicts;
}

RunFigures computeFigures(std::span<const GazeRead> reads, std::span<const TargetWindow> windows,
                          const FigureSettings& settings) {
  RunFigures run;
  run.settings = settings;
  run.verdicts = judgeReads(reads, run.staleAfterMs, run.exact);

  Pool pool;
  pool.reserve(reads.size(), run.exact);
  Figures& s = run.summary;
  for (const TargetWindow& window : windows) {
    // Reads are in time order; a window's reads are one stretch of them.
    const auto byTime = [](const GazeRead& r, std::int64_t t) { return r.readNs < t; };
    const auto begin = static_cast<std::size_t>(
        std::lower_bound(reads.begin(), reads.end(), window.measureFromNs, byTime) - reads.begin());
    const auto end = static_cast<std::size_t>(
        std::lower_bound(reads.begin(), reads.end(), window.measureToNs, byTime) - reads.begin());
    Figures f = windowFigures(reads, run.verdicts, begin, std::max(begin, end), window, run.exact,
                              settings, pool);
    s.reads += f.reads;
    s.validReads += f.validReads;
    s.samples += f.samples;
    s.usedSamples += f.usedSamples;
    s.pairs += f.pairs;
    s.readerMissed += f.readerMissed;
    s.measuredSeconds += f.measuredSeconds;
    (f.state == TargetState::kMeasured ? run.targetsMeasured : run.targetsNotMeasured) += 1;
    run.targets.push_back(f);
  }

  for (auto figure : {&Figures::accuracyDeg, &Figures::horizontalDeg, &Figures::verticalDeg,
                      &Figures::meanAngleDeg, &Figures::rmsS2sDeg, &Figures::rmsS2sHorizontalDeg,
                      &Figures::rmsS2sVerticalDeg, &Figures::sdDeg, &Figures::sdHorizontalDeg,
                      &Figures::sdVerticalDeg, &Figures::bceaDeg2}) {
    meanOverTargets(run.targets, figure, s);
  }
  if (pool.totalNs > 0.0) {
    s.lossShare = 1.0 - pool.usableNs / pool.totalNs;
  }
  fillRateAndAge(pool, run.exact, s);
  s.state = run.targetsMeasured > 0 ? TargetState::kMeasured : TargetState::kNoData;
  return run;
}

bool enoughTargetsMeasured(const RunFigures& figures) {
  return 2 * figures.targetsMeasured >= figures.targets.size();
}

const char* targetStateName(TargetState state) {
  switch (state) {
    case TargetState::kMeasured:
      return "measured";
    case TargetState::kTooFewSamples:
      return "too few samples";
    case TargetState::kHeadNotTracked:
      return "head not tracked";
    case TargetState::kNoData:
      return "no data";
  }
  return "no data";
}
