// The data-quality figures of a validation run, computed from the raw reads of the gaze block:
// accuracy (the offset of the samples' centroid), precision (RMS sample to sample, SD, their
// horizontal and vertical parts, BCEA), data loss, the tracker's own and the effective sample
// rate, sample age and what the reader missed, per target and for the whole run. Pure: no clock,
// no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/validate/gaze_math.h"

// One read of the block, as the reader took it.
struct GazeRead {
  std::int64_t readNs = 0;  // the reader's clock, the one the producer's mark uses
  bool valid = false;       // the block was there, its valid word 1, the direction finite
  bool marked = false;      // the freshness mark was present: counter and sampleNs mean something
  Dir3 dir;                 // as read (any length but zero) when valid
  std::uint64_t counter = 0;
  std::int64_t sampleNs = 0;
  // The mark's heartbeat flag: the reader judged the sample live by the producer's heartbeat, so
  // a sample read again is not stale however old sampleNs is.
  bool heartbeat = false;
};

// A target and the part of its showing that is measured: reads at from <= readNs < to.
struct TargetWindow {
  Dir3 direction;
  std::int64_t measureFromNs = 0;
  std::int64_t measureToNs = 0;
  bool headTracked = true;  // false: the runtime lost the head for much of the showing
};

// What became of a target. Only measured targets enter the summary's accuracy and precision.
enum class TargetState {
  kMeasured,
  kTooFewSamples,   // fewer usable samples (outliers left out) than FigureSettings::minSamples
  kHeadNotTracked,  // samples came, but the head-locked target was not where the head was
  kNoData,          // no usable sample in the measured time
};

// The choices the figures rest on.
struct FigureSettings {
  double outlierDeg = 5.0;      // a sample further than this from its target's median direction
  std::size_t minSamples = 10;  // a target with fewer used samples is not measured
};

// The figures of one target, or of the whole run. A figure that needs data the reads did not hold
// (no valid read, no two successive samples) is empty.
struct Figures {
  TargetState state = TargetState::kNoData;  // of a target; the summary's says nothing
  std::size_t reads = 0;                     // reads in the measured time
  std::size_t validReads = 0;                // of them, with a usable sample
  std::size_t samples = 0;       // distinct usable samples seen, each counted once ("of M")
  std::size_t usedSamples = 0;   // of them, not outliers ("used N")
  std::size_t pairs = 0;         // successive used sample pairs within runs without a gap
  std::size_t readerMissed = 0;  // samples the producer's counter says came between two reads
  double measuredSeconds = 0.0;
  // Accuracy: the angle between the target and the normalised mean of the used samples (their
  // centroid), and its signed parts, yaw(centroid) - yaw(target) and pitch(centroid) -
  // pitch(target): positive when the gaze is right of or above the target.
  std::optional<Dir3> centroid;
  std::optional<double> accuracyDeg;
  std::optional<double> horizontalDeg;
  std::optional<double> verticalDeg;
  std::optional<double> meanAngleDeg;  // the mean of each used sample's angle to the target
  // Precision: RMS of the angles (and of the yaw and pitch steps) between successive samples;
  // RMS angle (and yaw and pitch differences) of the samples around their centroid; the area of
  // the ellipse that holds 68 % of them, in square degrees of yaw and pitch.
  std::optional<double> rmsS2sDeg;
  std::optional<double> rmsS2sHorizontalDeg;
  std::optional<double> rmsS2sVerticalDeg;
  std::optional<double> sdDeg;
  std::optional<double> sdHorizontalDeg;
  std::optional<double> sdVerticalDeg;
  std::optional<double> bceaDeg2;
  std::optional<double> lossShare;        // share of the measured time without a usable sample
  std::optional<double> rateHz;           // the tracker's own rate, not lowered by loss
  std::optional<double> effectiveRateHz;  // usable samples per measured second
  std::optional<double> ageMedianMs;      // sample age when first read
  std::optional<double> ageP95Ms;
};

// What each read was found to be (for the report's raw samples): whether it holds a usable
// sample, whether it is that sample's first read, and whether that sample was left out as an
// outlier of its target.
struct ReadVerdict {
  bool usable = false;
  bool firstRead = false;
  bool outlier = false;
};

// How samples were told apart, and so how exact the rate and ages are.
struct RunFigures {
  bool exact = false;  // every valid read carried the freshness mark
  // With the mark: a read whose sample is older than this (the median age plus a few sample
  // intervals) counts as no sample: the producer has stopped writing.
  std::optional<double> staleAfterMs;
  FigureSettings settings;
  std::vector<ReadVerdict> verdicts;  // one per read, in read order
  std::vector<Figures> targets;       // one per window, in the windows' order
  // Accuracy and precision: the mean over the measured targets; loss, rates, ages and counts
  // pooled over every target.
  Figures summary;
  std::size_t targetsMeasured = 0;
  std::size_t targetsNotMeasured = 0;
};

// Computes every figure from the reads of a whole run (in read order) and the targets' windows.
// A sample is counted once: by its counter when the mark is there, else when its direction
// differs from the last valid read's or a read without a sample came between.
RunFigures computeFigures(std::span<const GazeRead> reads, std::span<const TargetWindow> windows,
                          const FigureSettings& settings = {});

// Which reads hold a usable sample and which are a sample's first read (outlier stays false:
// that needs the targets).
std::vector<ReadVerdict> judgeReads(std::span<const GazeRead> reads,
                                    std::optional<double>& staleAfterMs, bool& exact);

// Whether at least half the targets were measured: below that, the run says so by its exit code.
bool enoughTargetsMeasured(const RunFigures& figures);

// A target state's name in the report and the table.
const char* targetStateName(TargetState state);
