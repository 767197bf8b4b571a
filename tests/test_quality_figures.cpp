// The data-quality figures of gaze-validate on synthetic runs: a tracker with a known bias, noise,
// loss, rate and latency, read by a poller as the tool reads the block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "gaze_math.h"
#include "quality_figures.h"
#include "units.h"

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
    r.valid = uniform(generator) >= tracker.lossShare;
    r.marked = tracker.marked;
    r.dir = directionFromYawPitch(t.yaw + tracker.biasH + n1, t.pitch + tracker.biasV + n2);
    r.counter = tracker.marked ? k : 0;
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
  const RunFigures f = computeFigures(reads, std::span(&window, 1));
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
  EXPECT_NEAR(*f.summary.lossShare, 0.0, 1e-12);   // the last sample stays valid to the reader
  EXPECT_EQ(f.targets.back().rateHz, 0.0);         // but no new sample comes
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

}  // namespace
