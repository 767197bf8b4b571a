// The per-wearer correction fitted from a validation run: each target's centroid in yaw and pitch,
// a model with as many terms as the targets carry (an offset, affine, second order), checked by
// leaving each target out in turn, and refused when it would not help or stretches the gaze too
// far. Pure: no clock, no I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/common/correction_file.h"
#include "tools/validate/gaze_math.h"
#include "tools/validate/quality_figures.h"

// One target's data: where it was, and the distinct usable samples measured on it.
struct FitTarget {
  double yawDeg = 0.0;
  double pitchDeg = 0.0;
  std::vector<Dir3> samples;
};

// Rules of the fit. A target with fewer samples than both limits allow is left out.
inline constexpr std::size_t kFitLeastSamples = 10;
inline constexpr double kFitLeastShareOfMedian = 0.25;  // of the median target's sample count
inline constexpr std::size_t kFitAffineTargets = 9;
inline constexpr std::size_t kFitQuadraticTargets = 25;
inline constexpr double kFitSmallestScale = 0.8;
inline constexpr double kFitLargestScale = 1.25;
// Samples this far from their target's median direction are outliers and do not count.
inline constexpr double kFitOutlierDeg = 5.0;

struct FitOutcome {
  bool fitted = false;
  std::string refusal;  // why there is no correction, when fitted is false
  CorrectionModel model = CorrectionModel::kOffset;
  GazeCorrection terms = gazeCorrectionIdentity();
  std::vector<bool> used;  // per target given: taken into the fit
  std::size_t usedCount = 0;
  // Means over the targets used, of the angle between each target and the centroid of its samples.
  std::optional<double> beforeDeg;             // as measured
  std::optional<double> fittedDeg;             // corrected by the fit, on the same samples
  std::optional<double> leaveOneOutDeg;        // each corrected by a fit made without it
  std::optional<double> affineLeaveOneOutDeg;  // the affine model's, when second order was tried
  double smallestScale = 1.0;                  // of the chosen model, over its extent
  double largestScale = 1.0;
};

// Fits a correction to `targets` (see the rules above).
FitOutcome fitCorrection(std::span<const FitTarget> targets);

// A recenter's offset: what moves the centroid of `target`'s samples onto it, in yaw and pitch.
// None when the target has fewer than kFitLeastSamples samples.
std::optional<std::pair<double, double>> recenterOffsetDeg(const FitTarget& target);

// The angle between a target and the centroid of its samples (outliers left out), the samples
// corrected by `correction` first when given. None without samples.
std::optional<double> centroidAccuracyDeg(const FitTarget& target,
                                          const std::optional<GazeCorrection>& correction);

// Each window's distinct usable samples (as judgeReads tells them), for the fit.
std::vector<FitTarget> fitTargetsOf(std::span<const GazeRead> reads,
                                    std::span<const TargetWindow> windows);
