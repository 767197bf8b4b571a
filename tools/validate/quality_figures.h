// The data-quality figures of a validation run, computed from the raw reads of the gaze block:
// accuracy, precision (RMS sample to sample and SD), data loss, sample rate and sample age, per
// target and for the whole run. Pure: no clock, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gaze_math.h"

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
};

// The figures of one target, or of the whole run. A figure that needs data the reads did not hold
// (no valid read, no two successive samples) is empty.
struct Figures {
  std::size_t reads = 0;       // reads in the measured time
  std::size_t validReads = 0;  // of them, with a usable sample
  std::size_t samples = 0;     // distinct samples, each counted once
  std::size_t pairs = 0;       // successive sample pairs within runs without a gap
  double measuredSeconds = 0.0;
  std::optional<double> accuracyDeg;    // mean angle between gaze and target
  std::optional<double> horizontalDeg;  // mean yaw offset, positive: gaze right of the target
  std::optional<double> verticalDeg;    // mean pitch offset, positive: gaze above the target
  std::optional<double> rmsS2sDeg;      // RMS of the angles between successive samples
  std::optional<double> sdDeg;          // RMS angle of the samples around their mean direction
  std::optional<double> lossShare;      // share of the measured time without a usable sample
  std::optional<double> rateHz;         // samples per second of usable time, or the counter's
  std::optional<double> ageMedianMs;    // sample age when first read
  std::optional<double> ageP95Ms;
};

// How samples were told apart, and so how exact the rate and ages are.
struct RunFigures {
  bool exact = false;  // every valid read carried the freshness mark
  // With the mark: a read whose sample is older than this (the median age plus a few sample
  // intervals) counts as no sample: the producer has stopped writing.
  std::optional<double> staleAfterMs;
  std::vector<Figures> targets;  // one per window, in the windows' order
  Figures summary;               // accuracy and precision: the mean over targets that have them
};

// Computes every figure from the reads of a whole run (in read order) and the targets' windows.
// A sample is counted once: by its counter when the mark is there, else when its direction
// differs from the last valid read's or a read without a sample came between.
RunFigures computeFigures(std::span<const GazeRead> reads, std::span<const TargetWindow> windows);

// What each read was found to be (for the report's raw samples): whether it holds a usable
// sample, and whether it is that sample's first read.
struct ReadVerdict {
  bool usable = false;
  bool firstRead = false;
};
std::vector<ReadVerdict> judgeReads(std::span<const GazeRead> reads,
                                    std::optional<double>& staleAfterMs, bool& exact);
