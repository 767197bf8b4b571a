// The data-quality figures of gaze-validate on synthetic runs: a tracker with a known bias, noise,
// loss, rate and latency, read by a poller as the tool reads the block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "platform/units.h"
#include "tools/validate/gaze_math.h"
#include "tools/validate/quality_figures.h"
#include "tools/validate/read_pacing.h"

namespace {

constexpr double kNsPerSecond = static_cast<double>(platform::kNsPerSecond);

// A tracker that writes a sample every 1/rateHz s at the shown target's direction, moved by its
// bias and noise, and a reader that polls every pollMs.
struct Tracker {
  double rateHz = 120.0;
  double biasH = 0.0;
  double biasV = 0.0;
  double noiseDeg = 0.0;
  double lossShare = 0.0;
  int lossBurst = 1;              // lost samples come this many in a row
  bool counterCountsLost = true;  // the counter steps over lost samples too, or only valid ones
  bool marked = true;
  double latencyMs = 0.0;
  std::optional<double> stopAtS;  // from then on the block keeps its last sample
  double pollMs = 2.0;
  unsigned seed = 1;
};

struct Target {
  double yaw = 0.0;
  double pitch = 0.0;
};

struct SyntheticRun {
  std::vector<GazeRead> reads;
  std::vector<TargetWindow> windows;
};

constexpr double kShowS = 2.0;
constexpr double kSettleS = 0.8;

std::int64_t ns(double seconds) {
  return static_cast<std::int64_t>(std::llround(seconds * kNsPerSecond));
}

SyntheticRun simulate(const Tracker& tracker, const std::vector<Target>& targets) {
  SyntheticRun run;
  const double totalS = kShowS * static_cast<double>(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const double shown = kShowS * static_cast<double>(i);
    run.windows.push_back(TargetWindow{directionFromYawPitch(targets[i].yaw, targets[i].pitch),
                                       ns(shown + kSettleS), ns(shown + kShowS)});
  }
  const auto targetAt = [&](double t) {
    const auto i = static_cast<std::size_t>(std::max(0.0, t) / kShowS);
    return targets[std::min(i, targets.size() - 1)];
  };

  std::mt19937 generator(tracker.seed);
  std::normal_distribution<double> noise(0.0, tracker.noiseDeg > 0.0 ? tracker.noiseDeg : 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  struct Written {
    GazeRead read;
    double atS = 0.0;
  };
  std::vector<Written> samples;
  const double stopS = tracker.stopAtS.value_or(totalS + 1.0);
  int burstLeft = 0;
  std::uint64_t counter = 0;
  for (std::uint64_t k = 1;; ++k) {
    const double at = static_cast<double>(k) / tracker.rateHz;
    if (at >= std::min(stopS, totalS)) {
      break;
    }
    const double seen = at - tracker.latencyMs / 1000.0;
    const Target t = targetAt(seen);
    const double n1 = tracker.noiseDeg > 0.0 ? noise(generator) : 0.0;
    const double n2 = tracker.noiseDeg > 0.0 ? noise(generator) : 0.0;
    GazeRead r;
    if (burstLeft == 0 &&
        uniform(generator) < tracker.lossShare / static_cast<double>(tracker.lossBurst)) {
      burstLeft = tracker.lossBurst;
    }
    r.valid = burstLeft == 0;
    burstLeft = std::max(burstLeft - 1, 0);
    counter += r.valid || tracker.counterCountsLost ? 1 : 0;
    r.marked = tracker.marked;
    r.dir = directionFromYawPitch(t.yaw + tracker.biasH + n1, t.pitch + tracker.biasV + n2);
    r.counter = tracker.marked ? counter : 0;
    r.sampleNs = tracker.marked ? ns(seen) : 0;
    samples.push_back(Written{r, at});
  }

  std::size_t next = 0;
  GazeRead state;  // nothing written yet
  for (double t = 0.0005; t < totalS; t += tracker.pollMs / 1000.0) {
    while (next < samples.size() && samples[next].atS <= t) {
      state = samples[next++].read;
    }
    GazeRead r = state;
    r.readNs = ns(t);
    run.reads.push_back(r);
  }
  return run;
}

const std::vector<Target> kGrid = {{-10, -10}, {0, -10},  {10, -10}, {-10, 0}, {0, 0},
                                   {10, 0},    {-10, 10}, {0, 10},   {10, 10}};

RunFigures figuresOf(const SyntheticRun& run) { return computeFigures(run.reads, run.windows); }

// --- Angles -------------------------------------------------------------------------------------

TEST(GazeAngles, SmallAnglesAndSignsHold) {
  // 0.01 degree apart: acos(dot) would lose most of it, atan2 keeps it.
  EXPECT_NEAR(angleDeg(directionFromYawPitch(0, 0), directionFromYawPitch(0.01, 0)), 0.01, 1e-9);
  EXPECT_NEAR(angleDeg(Dir3{0, 0, -2}, Dir3{0, 3, 0}), 90.0, 1e-12);  // any lengths
  EXPECT_NEAR(yawDeg(Dir3{1, 0, -1}), 45.0, 1e-12);                   // right is positive
  EXPECT_NEAR(pitchDeg(Dir3{0, 1, -1}), 45.0, 1e-12);                 // up is positive
  EXPECT_NEAR(wrapDeg(181.0), -179.0, 1e-12);
  const Dir3 d = directionFromYawPitch(-12.5, 7.25);
  EXPECT_NEAR(yawDeg(d), -12.5, 1e-12);
  EXPECT_NEAR(pitchDeg(d), 7.25, 1e-12);
}

// --- Accuracy and precision ---------------------------------------------------------------------

TEST(QualityFigures, BiasAndNoiseGiveTheFiguresTheyImply) {
  struct Case {
    const char* name;
    bool marked;
    double noise;
  };
  for (const Case c : {Case{"marked, noisy", true, 0.2}, Case{"unmarked, noisy", false, 0.2},
                       Case{"marked, steady", true, 0.0}}) {
    SCOPED_TRACE(c.name);
    Tracker tracker;
    tracker.biasH = 1.0;
    tracker.biasV = -0.5;
    tracker.noiseDeg = c.noise;
    tracker.marked = c.marked;
    // Long windows for many samples: the figures' sampling error must stay small.
    std::vector<Target> targets;
    for (int repeat = 0; repeat < 6; ++repeat) {
      targets.insert(targets.end(), kGrid.begin(), kGrid.end());
    }
    const RunFigures f = figuresOf(simulate(tracker, targets));
    ASSERT_EQ(f.targets.size(), targets.size());
    EXPECT_EQ(f.exact, c.marked);
    // The bias alone, at each target: the angle between the biased and the true direction.
    double truth = 0.0;
    for (const Target& t : targets) {
      truth += angleDeg(directionFromYawPitch(t.yaw + 1.0, t.pitch - 0.5),
                        directionFromYawPitch(t.yaw, t.pitch));
    }
    truth /= static_cast<double>(targets.size());
    EXPECT_NEAR(*f.summary.accuracyDeg, truth, 0.03);
    EXPECT_NEAR(*f.summary.horizontalDeg, 1.0, 0.01);
    EXPECT_NEAR(*f.summary.verticalDeg, -0.5, 0.01);
    if (c.noise > 0.0) {
      // Gaussian noise s per axis: RMS-S2S 2 s, SD sqrt(2) s (yaw shrinks by cos(pitch) <= 10 deg).
      EXPECT_NEAR(*f.summary.rmsS2sDeg, 2.0 * c.noise, 0.04 * c.noise);
      EXPECT_NEAR(*f.summary.sdDeg, std::sqrt(2.0) * c.noise, 0.04 * c.noise);
      // Each sample counted once although read four times.
      EXPECT_NEAR(*f.summary.rateHz, 120.0, 1.0);
    } else {
      EXPECT_NEAR(*f.summary.rmsS2sDeg, 0.0, 1e-9);
      EXPECT_NEAR(*f.summary.sdDeg, 0.0, 1e-6);
      EXPECT_NEAR(*f.summary.rateHz, 120.0, 0.5);  // the counter tells steady samples apart
    }
    EXPECT_NEAR(*f.summary.lossShare, 0.0, 1e-12);
  }
}

TEST(QualityFigures, PerfectTrackerGivesZeroes) {
  const RunFigures f = figuresOf(simulate(Tracker{}, kGrid));
  for (const Figures& t : f.targets) {
    EXPECT_NEAR(*t.accuracyDeg, 0.0, 1e-9);
    EXPECT_NEAR(*t.horizontalDeg, 0.0, 1e-9);
    EXPECT_NEAR(*t.verticalDeg, 0.0, 1e-9);
    EXPECT_NEAR(*t.rmsS2sDeg, 0.0, 1e-9);
  }
}

TEST(QualityFigures, RepeatsAndGapsDoNotDiluteOrInflatePrecision) {
  // Reads four times faster than samples come: counted once, rate 120 not 500. A gap between
  // two samples ends the run, so the jump across it is not a successive pair.
  Tracker tracker;
  tracker.noiseDeg = 0.2;
  tracker.lossShare = 0.2;
  for (bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked" : "unmarked");
    tracker.marked = marked;
    const RunFigures f = figuresOf(simulate(tracker, kGrid));
    EXPECT_NEAR(*f.summary.rmsS2sDeg, 0.4, 0.04);
    EXPECT_LT(f.summary.pairs, f.summary.samples);
    EXPECT_NEAR(*f.summary.lossShare, 0.2, 0.03);
  }
  // A target jump right after a gap: without the gap rule it would count as a 20 degree pair.
  std::vector<GazeRead> reads;
  const std::vector<Dir3> dirs = {directionFromYawPitch(0, 0), directionFromYawPitch(0.1, 0),
                                  directionFromYawPitch(20, 0), directionFromYawPitch(20.1, 0)};
  for (std::size_t i = 0; i < 5; ++i) {
    GazeRead r;
    r.readNs = static_cast<std::int64_t>(i) * 10'000'000;
    r.valid = i != 2;
    r.dir = dirs[i < 2 ? i : std::min<std::size_t>(i - 1, 3)];
    reads.push_back(r);
  }
  const TargetWindow window{directionFromYawPitch(0, 0), 0, 50'000'000};
  FigureSettings wide;  // the jump is the point here, not an outlier, and four samples are enough
  wide.outlierDeg = 45.0;
  wide.minSamples = 1;
  const RunFigures f = computeFigures(reads, std::span(&window, 1), wide);
  EXPECT_EQ(f.summary.pairs, 2u);
  EXPECT_NEAR(*f.summary.rmsS2sDeg, 0.1, 1e-9);
  EXPECT_NEAR(*f.summary.lossShare, 0.2, 1e-12);
}

// --- Loss, rate and age -------------------------------------------------------------------------

TEST(QualityFigures, LossRateAndAgeFollowTheProducer) {
  struct Case {
    const char* name;
    double rateHz;
    double lossShare;
    double latencyMs;
    double pollMs;
    std::optional<double> stopAtS;
    bool marked;
    double expectedLoss;
    double lossTolerance;
  };
  const double half = kShowS * static_cast<double>(kGrid.size()) / 2.0;
  // The stop lands 0.2 s into the fifth target's window: 1.0 s of it and four whole windows of
  // 1.2 s have no samples.
  const double stopLoss = (1.0 + 4 * 1.2) / (9 * 1.2);
  const Case cases[] = {
      {"5 % loss", 120.0, 0.05, 0.0, 2.0, std::nullopt, true, 0.05, 0.01},
      {"250 Hz, slow reads", 250.0, 0.0, 0.0, 5.0, std::nullopt, true, 0.0, 1e-12},
      {"latency", 120.0, 0.0, 30.0, 2.0, std::nullopt, true, 0.0, 1e-12},
      {"stops half-way", 120.0, 0.0, 0.0, 2.0, half, true, stopLoss, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tracker tracker;
    tracker.rateHz = c.rateHz;
    tracker.lossShare = c.lossShare;
    tracker.latencyMs = c.latencyMs;
    tracker.pollMs = c.pollMs;
    tracker.stopAtS = c.stopAtS;
    tracker.marked = c.marked;
    tracker.noiseDeg = 0.1;
    const RunFigures f = figuresOf(simulate(tracker, kGrid));
    EXPECT_TRUE(f.exact);
    EXPECT_NEAR(*f.summary.lossShare, c.expectedLoss, c.lossTolerance);
    // The counter gives the producer's rate even when reads miss samples.
    EXPECT_NEAR(*f.summary.rateHz, c.rateHz, c.rateHz * 0.01);
    // Age at first read: the latency plus the wait for the next read (up to pollMs).
    EXPECT_GE(*f.summary.ageMedianMs, c.latencyMs);
    EXPECT_LE(*f.summary.ageP95Ms, c.latencyMs + c.pollMs + 0.01);
  }
}

TEST(QualityFigures, WithoutTheMarkStaleSamplesCannotBeToldAndRateIsEstimated) {
  Tracker tracker;
  tracker.marked = false;
  tracker.noiseDeg = 0.1;
  tracker.stopAtS = kShowS * static_cast<double>(kGrid.size()) / 2.0;
  const RunFigures f = figuresOf(simulate(tracker, kGrid));
  EXPECT_FALSE(f.exact);
  EXPECT_FALSE(f.staleAfterMs.has_value());
  EXPECT_NEAR(*f.summary.lossShare, 0.0, 1e-12);  // the last sample stays valid to the reader
  // but no new sample comes: the one in force when the window opened is all it has
  EXPECT_EQ(f.targets.back().samples, 1u);
  EXPECT_EQ(f.targets.back().state, TargetState::kTooFewSamples);
  EXPECT_NEAR(*f.summary.ageMedianMs, 1.0, 0.01);  // half a read interval
}

TEST(QualityFigures, AnyMarkAProducerWritesGivesFiniteFigures) {
  // The counter and time are another process's bytes: extreme times and a counter that goes back
  // must neither overflow (UBSan would say so) nor break the figures.
  const std::int64_t extremes[] = {std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max(), 0, -1};
  std::vector<GazeRead> reads;
  for (std::size_t i = 0; i < 40; ++i) {
    GazeRead r;
    r.readNs = static_cast<std::int64_t>(i) * 10'000'000;
    r.valid = true;
    r.marked = true;
    r.dir = directionFromYawPitch(static_cast<double>(i % 3), 0);
    r.counter = i % 2 == 0 ? i : std::numeric_limits<std::uint64_t>::max() - i;
    r.sampleNs = extremes[i % 4];
    reads.push_back(r);
  }
  const TargetWindow window{directionFromYawPitch(0, 0), 0, 400'000'000};
  const RunFigures f = computeFigures(reads, std::span(&window, 1));
  for (const auto& figure : {f.summary.accuracyDeg, f.summary.lossShare, f.summary.rateHz,
                             f.summary.ageMedianMs, f.summary.ageP95Ms}) {
    if (figure) {
      EXPECT_TRUE(std::isfinite(*figure));
    }
  }
  EXPECT_GE(*f.summary.lossShare, 0.0);
  EXPECT_LE(*f.summary.lossShare, 1.0);
}

TEST(QualityFigures, WindowsWithoutDataHaveNoFigures) {
  // No reads at all (stopped before the first target), and reads that never held a sample.
  const TargetWindow window{directionFromYawPitch(0, 0), 0, 1'000'000'000};
  const RunFigures none = computeFigures({}, std::span(&window, 1));
  EXPECT_EQ(none.targets[0].reads, 0u);
  EXPECT_FALSE(none.summary.accuracyDeg.has_value());
  EXPECT_FALSE(none.summary.lossShare.has_value());
  std::vector<GazeRead> empty(10);
  for (std::size_t i = 0; i < empty.size(); ++i) {
    empty[i].readNs = static_cast<std::int64_t>(i) * 100'000'000;
  }
  const RunFigures invalid = computeFigures(empty, std::span(&window, 1));
  EXPECT_FALSE(invalid.summary.accuracyDeg.has_value());
  EXPECT_FALSE(invalid.summary.rateHz.has_value());
  EXPECT_NEAR(*invalid.summary.lossShare, 1.0, 1e-12);
}

// --- The field's definitions ------------------------------------------------------------------

TEST(QualityFigures, NoiseAloneLeavesAccuracyNearZeroAndGivesThePrecisionParts) {
  // Noise s per axis, no bias: the centroid stays on the target, the mean of per-sample angles
  // grows to about 1.25 s; per axis S2S is sqrt(2) s and SD s; BCEA 2 pi k s^2.
  const double s = 0.3;
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked" : "unmarked");
    Tracker tracker;
    tracker.noiseDeg = s;
    tracker.marked = marked;
    std::vector<Target> targets;
    for (int repeat = 0; repeat < 6; ++repeat) {
      targets.insert(targets.end(), kGrid.begin(), kGrid.end());
    }
    const RunFigures f = figuresOf(simulate(tracker, targets));
    const Figures& all = f.summary;
    EXPECT_LT(*all.accuracyDeg, 0.05);
    EXPECT_NEAR(*all.meanAngleDeg, 1.2533 * s, 0.03 * s);
    EXPECT_NEAR(*all.rmsS2sHorizontalDeg, std::sqrt(2.0) * s, 0.05 * s);
    EXPECT_NEAR(*all.rmsS2sVerticalDeg, std::sqrt(2.0) * s, 0.05 * s);
    EXPECT_NEAR(*all.sdHorizontalDeg, s, 0.05 * s);
    EXPECT_NEAR(*all.sdVerticalDeg, s, 0.05 * s);
    EXPECT_NEAR(*all.bceaDeg2, 2.0 * kPi * -std::log(0.32) * s * s, 0.1 * s * s);
    EXPECT_EQ(all.usedSamples, all.samples);  // 5 degrees is far beyond this noise
    EXPECT_EQ(f.targetsMeasured, targets.size());
    EXPECT_EQ(f.targetsNotMeasured, 0u);
  }
}

TEST(QualityFigures, OutliersFarFromTheMedianAreLeftOutAndCounted) {
  // 30 samples 1 degree right of the target, 3 of them a blink's 12 degrees below it.
  std::vector<GazeRead> reads;
  for (std::size_t i = 0; i < 30; ++i) {
    GazeRead r;
    r.readNs = static_cast<std::int64_t>(i) * 10'000'000;
    r.valid = true;
    r.marked = true;
    r.counter = i + 1;
    r.sampleNs = r.readNs;
    r.dir = directionFromYawPitch(1.0, i % 10 == 5 ? -12.0 : 0.0);
    reads.push_back(r);
  }
  const TargetWindow window{directionFromYawPitch(0, 0), 0, 300'000'000};
  struct Case {
    double outlierDeg;
    std::size_t used;
    double accuracy;
  };
  for (const Case c : {Case{5.0, 27, 1.0}, Case{20.0, 30, -1.0}}) {
    SCOPED_TRACE(c.outlierDeg);
    FigureSettings settings;
    settings.outlierDeg = c.outlierDeg;
    const RunFigures f = computeFigures(reads, std::span(&window, 1), settings);
    const Figures& t = f.targets[0];
    EXPECT_EQ(t.samples, 30u);
    EXPECT_EQ(t.usedSamples, c.used);
    if (c.accuracy > 0.0) {
      EXPECT_NEAR(*t.accuracyDeg, c.accuracy, 1e-9);
      EXPECT_NEAR(*t.horizontalDeg, 1.0, 1e-9);
      EXPECT_NEAR(*t.verticalDeg, 0.0, 1e-9);
      EXPECT_NEAR(*t.sdDeg, 0.0, 1e-6);
      // The pairs into and out of an outlier are not successive samples either.
      EXPECT_EQ(t.pairs, 29u - 6u);
      EXPECT_TRUE(f.verdicts[5].outlier);
      EXPECT_FALSE(f.verdicts[4].outlier);
    } else {
      EXPECT_GT(*t.verticalDeg, -1.3);
      EXPECT_LT(*t.verticalDeg, -1.1);
    }
  }
}

TEST(QualityFigures, RateIsTheTrackersWhateverItLosesAndHowItsCounterCountsLoss) {
  // 120 Hz losing about 10 % in bursts of 10: the tracker's rate stays 120 on both paths and with
  // either counter convention; the effective rate and the loss carry what was lost.
  struct Case {
    const char* name;
    bool marked;
    bool counterCountsLost;
  };
  for (const Case c :
       {Case{"marked, counter over lost samples", true, true},
        Case{"marked, counter of valid samples", true, false}, Case{"unmarked", false, true}}) {
    SCOPED_TRACE(c.name);
    Tracker tracker;
    tracker.noiseDeg = 0.1;
    tracker.lossShare = 0.1;
    tracker.lossBurst = 10;
    tracker.counterCountsLost = c.counterCountsLost;
    tracker.marked = c.marked;
    std::vector<Target> targets;
    for (int repeat = 0; repeat < 4; ++repeat) {
      targets.insert(targets.end(), kGrid.begin(), kGrid.end());
    }
    const RunFigures f = figuresOf(simulate(tracker, targets));
    const Figures& all = f.summary;
    EXPECT_NEAR(*all.rateHz, 120.0, c.marked ? 0.5 : 2.0);
    ASSERT_GT(*all.lossShare, 0.05);
    EXPECT_NEAR(*all.effectiveRateHz, 120.0 * (1.0 - *all.lossShare), 2.0);
    EXPECT_EQ(all.readerMissed, 0u);  // reads every 2 ms see every sample of 120 Hz
  }
}

TEST(QualityFigures, AProducerThatCatchesUpInBurstsKeepsItsRate) {
  // 1 kHz by a sleep that overshoots: 13 samples 1.075 ms apart, then one written at once to
  // catch up. The median step alone would say 930 Hz.
  std::vector<GazeRead> reads;
  std::int64_t sampleNs = 0;
  for (std::uint64_t k = 1; k <= 1400; ++k) {
    sampleNs += k % 14 == 0 ? 25'000 : 1'075'000;
    GazeRead r;
    r.readNs = sampleNs + 10'000;
    r.valid = true;
    r.marked = true;
    r.counter = k;
    r.sampleNs = sampleNs;
    reads.push_back(r);
  }
  const TargetWindow window{directionFromYawPitch(0, 0), 0, sampleNs + 20'000};
  const RunFigures f = computeFigures(reads, std::span(&window, 1));
  EXPECT_NEAR(*f.summary.rateHz, 1000.0, 1.0);
}

TEST(QualityFigures, AReaderSlowerThanTheTrackerStillGivesPrecisionAndSaysWhatItMissed) {
  // 1 kHz read every 2 ms: about half the samples are never read. The counter tells those apart
  // from loss; successive samples seen still give RMS-S2S (independent noise: 2 s).
  Tracker tracker;
  tracker.rateHz = 1000.0;
  tracker.noiseDeg = 0.2;
  const RunFigures f = figuresOf(simulate(tracker, kGrid));
  const Figures& all = f.summary;
  ASSERT_TRUE(all.rmsS2sDeg.has_value());
  EXPECT_NEAR(*all.rmsS2sDeg, 0.4, 0.03);
  EXPECT_NEAR(*all.rateHz, 1000.0, 10.0);
  EXPECT_NEAR(*all.lossShare, 0.0, 1e-12);
  EXPECT_NEAR(static_cast<double>(all.readerMissed) / static_cast<double>(all.samples), 1.0, 0.05);
  EXPECT_NEAR(*all.effectiveRateHz, 1000.0, 10.0);  // what the tracker gave, not what was read
}

TEST(QualityFigures, EachTargetHasAStateAndOnlyMeasuredOnesMakeTheSummary) {
  // Four targets: well measured; head not tracked; 5 samples only; no sample at all. The
  // unmeasured ones would pull the summary's accuracy away from 1 degree.
  std::vector<GazeRead> reads;
  std::vector<TargetWindow> windows;
  std::uint64_t counter = 0;
  const auto addTarget = [&](double yaw, double offset, int samples, bool headTracked) {
    const auto from = static_cast<std::int64_t>(windows.size()) * 1'000'000'000;
    windows.push_back(
        TargetWindow{directionFromYawPitch(yaw, 0), from, from + 1'000'000'000, headTracked});
    for (int i = 0; i < 100; ++i) {
      GazeRead r;
      r.readNs = from + i * 10'000'000;
      r.valid = i < samples;
      r.marked = true;
      r.counter = ++counter;
      r.sampleNs = r.readNs;
      r.dir = directionFromYawPitch(yaw + offset, 0);
      reads.push_back(r);
    }
  };
  addTarget(-10, 1.0, 100, true);
  addTarget(0, 3.0, 100, false);
  addTarget(10, 3.0, 5, true);
  addTarget(0, 3.0, 0, true);
  const RunFigures f = computeFigures(reads, windows);
  const TargetState states[] = {TargetState::kMeasured, TargetState::kHeadNotTracked,
                                TargetState::kTooFewSamples, TargetState::kNoData};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f.targets[i].state, states[i]) << i;
  }
  EXPECT_EQ(f.targetsMeasured, 1u);
  EXPECT_EQ(f.targetsNotMeasured, 3u);
  EXPECT_FALSE(enoughTargetsMeasured(f));
  EXPECT_NEAR(*f.summary.accuracyDeg, 1.0, 1e-9);
  EXPECT_NEAR(*f.summary.lossShare, (0.0 + 0.0 + 0.95 + 1.0) / 4.0, 1e-9);  // loss counts them all
  EXPECT_NEAR(*f.targets[2].accuracyDeg, 3.0, 1e-9);  // its own figures stay in its row

  const RunFigures half = computeFigures(reads, std::span(windows).first(2));
  EXPECT_TRUE(enoughTargetsMeasured(half));  // one of two is half
}

TEST(QualityFigures, SampleAgesAndTheStaleLimitFollowTheirDefinitions) {
  // Ages 1..20 ms, one read per sample, 10 ms apart: the 95th percentile by nearest rank is the
  // 19th value; the median 10.5 ms.
  std::vector<GazeRead> reads;
  for (std::size_t i = 0; i < 20; ++i) {
    GazeRead r;
    r.readNs = 1'000'000'000 + static_cast<std::int64_t>(i) * 10'000'000;
    r.valid = true;
    r.marked = true;
    r.counter = i + 1;
    r.sampleNs = r.readNs - static_cast<std::int64_t>(i + 1) * 1'000'000;
    r.dir = directionFromYawPitch(0, 0);
    reads.push_back(r);
  }
  TargetWindow window{directionFromYawPitch(0, 0), 1'000'000'000, 1'200'000'000};
  const RunFigures ages = computeFigures(reads, std::span(&window, 1));
  EXPECT_NEAR(*ages.summary.ageP95Ms, 19.0, 1e-9);
  EXPECT_NEAR(*ages.summary.ageMedianMs, 10.5, 1e-9);

  // A 1 kHz producer that writes in bursts: three intervals past the usual age is only 3 ms, so
  // the limit keeps its 20 ms floor, and a sample 10 ms late is still a sample.
  reads.clear();
  for (std::size_t i = 0; i < 200; ++i) {
    GazeRead r;
    r.readNs = 1'000'000'000 + static_cast<std::int64_t>(i) * 1'000'000;
    r.valid = true;
    r.marked = true;
    r.counter = i + 1;
    const std::int64_t ageNs = i % 50 == 49 ? 12'000'000 : 2'000'000;
    r.sampleNs = r.readNs - ageNs;
    r.dir = directionFromYawPitch(0, 0);
    reads.push_back(r);
  }
  const RunFigures burst = computeFigures(reads, std::span(&window, 1));
  EXPECT_NEAR(*burst.staleAfterMs, 2.0 + 20.0, 1e-6);
  EXPECT_NEAR(*burst.summary.lossShare, 0.0, 1e-12);
}

// --- Read pacing ---------------------------------------------------------------------------------

// A producer writing every intervalNs (with jitter, its sample time latencyNs before the write)
// and a reader that sleeps as the pacer says, each sleep overshooting by 40 to 120 us as a
// loaded system's do. Gives the share of samples read and the reads per sample.
struct PacedRun {
  double seenShare = 0.0;
  double readsPerSample = 0.0;
  std::int64_t longestWaitNs = 0;
};

PacedRun pacedRun(std::int64_t intervalNs, std::int64_t latencyNs, bool marked) {
  std::mt19937 generator(7);
  std::uniform_int_distribution<std::int64_t> overshoot(40'000, 120'000);
  std::uniform_int_distribution<std::int64_t> jitter(-50'000, 50'000);
  const std::int64_t endNs = 5'000'000'000;
  std::vector<std::int64_t> writes;
  for (std::int64_t w = intervalNs; w < endNs; w += intervalNs) {
    writes.push_back(w + jitter(generator));
  }
  ReadPacer pacer;
  PacedRun run;
  std::size_t reads = 0;
  std::size_t seen = 0;
  std::uint64_t lastCounter = 0;
  std::size_t next = 0;  // writes done by now
  for (std::int64_t t = 1'000'000; t < endNs;) {
    while (next < writes.size() && writes[next] <= t) {
      ++next;
    }
    GazeRead r;
    r.readNs = t;
    r.valid = next > 0;
    r.marked = marked;
    r.counter = next;
    r.sampleNs = next > 0 ? writes[next - 1] - latencyNs : 0;
    ++reads;
    if (r.counter != lastCounter) {
      ++seen;
      lastCounter = r.counter;
    }
    const std::int64_t waitNs = nextReadWaitNs(pacer, r, 2'000'000);
    run.longestWaitNs = std::max(run.longestWaitNs, waitNs);
    t += waitNs + overshoot(generator);
  }
  run.seenShare = static_cast<double>(seen) / static_cast<double>(writes.size());
  run.readsPerSample = static_cast<double>(reads) / static_cast<double>(writes.size());
  return run;
}

TEST(ReadPacing, FollowsAFastMarkedTrackerAndPollsEverythingElse) {
  struct Case {
    const char* name;
    std::int64_t intervalNs;
    std::int64_t latencyNs;
    bool marked;
    double leastSeen;
    double mostReadsPerSample;
  };
  const Case cases[] = {
      {"1 kHz", 1'000'000, 0, true, 0.995, 1.6},
      {"1 kHz, 5 ms behind", 1'000'000, 5'000'000, true, 0.995, 1.6},
      {"500 Hz", 2'000'000, 1'000'000, true, 0.995, 1.6},
      {"120 Hz: polled", 8'333'333, 0, true, 0.995, 4.5},
      {"1 kHz unmarked: polled", 1'000'000, 0, false, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PacedRun run = pacedRun(c.intervalNs, c.latencyNs, c.marked);
    EXPECT_GE(run.seenShare, c.leastSeen);
    EXPECT_LE(run.readsPerSample, c.mostReadsPerSample);
    EXPECT_LE(run.longestWaitNs, 2'000'000);
    if (c.intervalNs > 3'000'000 || !c.marked) {
      EXPECT_EQ(run.longestWaitNs, 2'000'000);  // the poll interval, as before
    }
  }
}

}  // namespace
