// The fit: least squares on the targets' centroids in yaw and pitch, the model chosen by the
// number of targets and, for second order, by leaving each target out; then the checks that
// refuse a correction that stretches the gaze too far or does not carry over to targets it was
// not fitted on.
#include "tools/validate/correction_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace {

constexpr std::size_t kTerms = GAZE_CORRECTION_TERMS;

std::size_t termCount(CorrectionModel model) {
  switch (model) {
    case CorrectionModel::kOffset:
      return 1;
    case CorrectionModel::kAffine:
      return 3;
    case CorrectionModel::kQuadratic:
      break;
  }
  return kTerms;
}

std::array<double, kTerms> termsAt(double u, double v) { return {1.0, u, v, u * u, u * v, v * v}; }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// A target's samples without its outliers: those far from its median yaw and pitch.
std::vector<Dir3> inliers(const std::vector<Dir3>& samples) {
  if (samples.empty()) {
    return {};
  }
  std::vector<double> yaws;
  std::vector<double> pitches;
  for (const Dir3& s : samples) {
    yaws.push_back(yawDeg(s));
    pitches.push_back(pitchDeg(s));
  }
  const Dir3 middle = directionFromYawPitch(median(yaws), median(pitches));
  std::vector<Dir3> kept;
  for (const Dir3& s : samples) {
    if (angleDeg(s, middle) <= kFitOutlierDeg) {
      kept.push_back(s);
    }
  }
  return kept;
}

Dir3 corrected(const Dir3& d, const std::optional<GazeCorrection>& correction) {
  if (!correction) {
    return d;
  }
  double yaw = 0.0;
  double pitch = 0.0;
  gazeCorrectYawPitch(&*correction, yawDeg(d), pitchDeg(d), &yaw, &pitch);
  return directionFromYawPitch(yaw, pitch);
}

// The normalised mean of `samples` (corrected first when asked).
Dir3 centroid(const std::vector<Dir3>& samples, const std::optional<GazeCorrection>& correction) {
  Dir3 sum{0.0, 0.0, 0.0};
  for (const Dir3& s : samples) {
    const Dir3 c = corrected(normalised(s), correction);
    sum = Dir3{sum.x + c.x, sum.y + c.y, sum.z + c.z};
  }
  return normalised(sum);
}

// What the fit works on: per used target its place, its centroid's yaw and pitch, its inliers.
struct Point {
  double targetYaw = 0.0;
  double targetPitch = 0.0;
  double yaw = 0.0;  // the centroid's
  double pitch = 0.0;
  std::vector<Dir3> samples;
};

// The offset that moves the points' centroids onto their targets on average (all but `skip`).
void solveOffset(const std::vector<Point>& points, std::size_t skip, GazeCorrection& out) {
  double yaw = 0.0;
  double pitch = 0.0;
  double n = 0.0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k != skip) {
      yaw += points[k].targetYaw - points[k].yaw;
      pitch += points[k].targetPitch - points[k].pitch;
      n += 1.0;
    }
  }
  std::fill(std::begin(out.yaw), std::end(out.yaw), 0.0);
  std::fill(std::begin(out.pitch), std::end(out.pitch), 0.0);
  out.yaw[0] = yaw / n;
  out.yaw[1] = 1.0;
  out.pitch[0] = pitch / n;
  out.pitch[2] = 1.0;
}

// Solves the normal equations of the least-squares fit of `model` on `points` (all but `skip`),
// for the yaw and the pitch at once. False when they are singular (too few or collinear points).
bool solve(const std::vector<Point>& points, std::size_t skip, CorrectionModel model,
           GazeCorrection& out) {
  if (model == CorrectionModel::kOffset) {
    solveOffset(points, skip, out);
    return true;
  }
  const std::size_t n = termCount(model);
  double a[kTerms][kTerms + 2] = {};
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k == skip) {
      continue;
    }
    const std::array<double, kTerms> t = termsAt(points[k].yaw, points[k].pitch);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        a[i][j] += t[i] * t[j];
      }
      a[i][n] += t[i] * points[k].targetYaw;
      a[i][n + 1] += t[i] * points[k].targetPitch;
    }
  }
  // Gauss-Jordan with partial pivoting; a pivot this small next to the diagonal's scale means
  // the points do not fix the terms.
  double scale = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    scale = std::max(scale, std::fabs(a[i][i]));
  }
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) {
        pivot = r;
      }
    }
    if (!(std::fabs(a[pivot][c]) > 1e-9 * scale)) {
      return false;
    }
    for (std::size_t j = 0; j < n + 2; ++j) {
      std::swap(a[c][j], a[pivot][j]);
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) {
        continue;
      }
      const double f = a[r][c] / a[c][c];
      for (std::size_t j = c; j < n + 2; ++j) {
        a[r][j] -= f * a[c][j];
      }
    }
  }
  for (std::size_t i = 0; i < kTerms; ++i) {
    out.yaw[i] = i < n ? a[i][n] / a[i][i] : 0.0;
    out.pitch[i] = i < n ? a[i][n + 1] / a[i][i] : 0.0;
  }
  return true;
}

double mean(const std::vector<double>& each) {
  return std::accumulate(each.begin(), each.end(), 0.0) / static_cast<double>(each.size());
}

double accuracyOf(const Point& p, const std::optional<GazeCorrection>& correction) {
  return angleDeg(centroid(p.samples, correction),
                  directionFromYawPitch(p.targetYaw, p.targetPitch));
}

// The singular values of the map's Jacobian: how much it stretches or shrinks the gaze there.
std::pair<double, double> scalesAt(const GazeCorrection& c, double u, double v) {
  const double a = c.yaw[1] + 2.0 * c.yaw[3] * u + c.yaw[4] * v;
  const double b = c.yaw[2] + c.yaw[4] * u + 2.0 * c.yaw[5] * v;
  const double d = c.pitch[1] + 2.0 * c.pitch[3] * u + c.pitch[4] * v;
  const double e = c.pitch[2] + c.pitch[4] * u + 2.0 * c.pitch[5] * v;
  const double sum = a * a + b * b + d * d + e * e;
  const double det = a * e - b * d;
  const double root = std::sqrt(std::max(0.0, sum * sum - 4.0 * det * det));
  const double large = std::sqrt(0.5 * (sum + root));
  const double small = std::sqrt(std::max(0.0, 0.5 * (sum - root)));
  // A map that mirrors the gaze has no sane scale at all.
  return det > 0.0 ? std::pair{small, large} : std::pair{0.0, large};
}

std::pair<double, double> scaleRange(const GazeCorrection& c) {
  double smallest = 1e300;
  double largest = 0.0;
  const double us[] = {c.yawMinDeg, 0.5 * (c.yawMinDeg + c.yawMaxDeg), c.yawMaxDeg};
  const double vs[] = {c.pitchMinDeg, 0.5 * (c.pitchMinDeg + c.pitchMaxDeg), c.pitchMaxDeg};
  for (const double u : us) {
    for (const double v : vs) {
      const auto [small, large] = scalesAt(c, u, v);
      smallest = std::min(smallest, small);
      largest = std::max(largest, large);
    }
  }
  return {smallest, largest};
}

// One model fitted on all points, with its figures.
struct Candidate {
  bool solved = false;
  GazeCorrection terms = gazeCorrectionIdentity();
  double fittedDeg = 0.0;
  std::optional<double> leaveOneOutDeg;
};

Candidate tryModel(const std::vector<Point>& points, CorrectionModel model,
                   const GazeCorrection& extent) {
  Candidate c;
  c.terms = extent;
  if (!solve(points, points.size(), model, c.terms)) {
    return c;
  }
  c.solved = true;
  std::vector<double> each;
  for (const Point& p : points) {
    each.push_back(accuracyOf(p, c.terms));
  }
  c.fittedDeg = mean(each);
  if (points.size() < 2) {
    return c;
  }
  each.clear();
  for (std::size_t k = 0; k < points.size(); ++k) {
    // The fold keeps the whole run's extent: the correction applied later has it too.
    GazeCorrection fold = extent;
    if (!solve(points, k, model, fold)) {
      return c;  // a fold without enough points: the model cannot be checked
    }
    each.push_back(accuracyOf(points[k], fold));
  }
  c.leaveOneOutDeg = mean(each);
  return c;
}

std::string degrees(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

}  // namespace

std::optional<double> centroidAccuracyDeg(const FitTarget& target,
                                          const std::optional<GazeCorrection>& correction) {
  const std::vector<Dir3> kept = inliers(target.samples);
  if (kept.empty()) {
    return std::nullopt;
  }
  return angleDeg(centroid(kept, correction),
                  directionFromYawPitch(target.yawDeg, target.pitchDeg));
}

std::optional<std::pair<double, double>> recenterOffsetDeg(const FitTarget& target) {
  const std::vector<Dir3> kept = inliers(target.samples);
  if (kept.size() < kFitLeastSamples) {
    return std::nullopt;
  }
  const Dir3 c = centroid(kept, std::nullopt);
  return std::pair{wrapDeg(target.yawDeg - yawDeg(c)), target.pitchDeg - pitchDeg(c)};
}

FitOutcome fitCorrection(std::span<const FitTarget> targets) {
  FitOutcome outcome;
  outcome.used.assign(targets.size(), false);
  std::vector<double> counts;
  std::vector<std::vector<Dir3>> kept;
  for (const FitTarget& t : targets) {
    kept.push_back(inliers(t.samples));
    counts.push_back(static_cast<double>(kept.back().size()));
  }
  const double medianCount = counts.empty() ? 0.0 : median(counts);
  std::vector<Point> points;
  GazeCorrection extent = gazeCorrectionIdentity();
  extent.yawMinDeg = extent.pitchMinDeg = 90.0;
  extent.yawMaxDeg = extent.pitchMaxDeg = -90.0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const double n = counts[i];
    if (n < static_cast<double>(kFitLeastSamples) || n < kFitLeastShareOfMedian * medianCount) {
      continue;
    }
    outcome.used[i] = true;
    Point p;
    p.targetYaw = targets[i].yawDeg;
    p.targetPitch = targets[i].pitchDeg;
    const Dir3 c = centroid(kept[i], std::nullopt);
    p.yaw = yawDeg(c);
    p.pitch = pitchDeg(c);
    p.samples = std::move(kept[i]);
    extent.yawMinDeg = std::min(extent.yawMinDeg, p.yaw);
    extent.yawMaxDeg = std::max(extent.yawMaxDeg, p.yaw);
    extent.pitchMinDeg = std::min(extent.pitchMinDeg, p.pitch);
    extent.pitchMaxDeg = std::max(extent.pitchMaxDeg, p.pitch);
    points.push_back(std::move(p));
  }
  outcome.usedCount = points.size();
  if (points.size() < 2) {
    outcome.refusal = std::to_string(points.size()) + " target(s) with at least " +
                      std::to_string(kFitLeastSamples) +
                      " samples: a fit needs 2, to be checked on a target it was not fitted on";
    return outcome;
  }
  std::vector<double> before;
  for (const Point& p : points) {
    before.push_back(accuracyOf(p, std::nullopt));
  }
  outcome.beforeDeg = mean(before);

  CorrectionModel model =
      points.size() >= kFitAffineTargets ? CorrectionModel::kAffine : CorrectionModel::kOffset;
  Candidate chosen = tryModel(points, model, extent);
  if (model == CorrectionModel::kAffine && !chosen.solved) {
    model = CorrectionModel::kOffset;  // the targets do not span both axes
    chosen = tryModel(points, model, extent);
  }
  if (model == CorrectionModel::kAffine && points.size() >= kFitQuadraticTargets) {
    const Candidate second = tryModel(points, CorrectionModel::kQuadratic, extent);
    outcome.affineLeaveOneOutDeg = chosen.leaveOneOutDeg;
    // It must win by more than rounding and chance: by 5 % and 0.01 degrees at least.
    if (second.solved && second.leaveOneOutDeg && chosen.leaveOneOutDeg &&
        *second.leaveOneOutDeg <
            std::min(0.95 * *chosen.leaveOneOutDeg, *chosen.leaveOneOutDeg - 0.01)) {
      const auto [small, large] = scaleRange(second.terms);
      if (small >= kFitSmallestScale && large <= kFitLargestScale) {
        model = CorrectionModel::kQuadratic;
        chosen = second;
      }
    }
  }
  outcome.model = model;
  outcome.terms = chosen.terms;
  outcome.fittedDeg = chosen.fittedDeg;
  outcome.leaveOneOutDeg = chosen.leaveOneOutDeg;
  const auto [small, large] = scaleRange(chosen.terms);
  outcome.smallestScale = small;
  outcome.largestScale = large;
  if (!chosen.leaveOneOutDeg) {
    outcome.refusal =
        "the fit cannot be checked: without one of the targets the rest do not fix it";
    return outcome;
  }
  if (small < kFitSmallestScale || large > kFitLargestScale) {
    outcome.refusal = "its scale runs from " + degrees(small) + " to " + degrees(large) +
                      ", outside " + degrees(kFitSmallestScale) + " to " +
                      degrees(kFitLargestScale) + ": that is not a tracker's error to correct";
    return outcome;
  }
  if (!(*chosen.leaveOneOutDeg < *outcome.beforeDeg)) {
    outcome.refusal = "it does not carry over to targets it was not fitted on: leave-one-out " +
                      degrees(*chosen.leaveOneOutDeg) + " deg against " +
                      degrees(*outcome.beforeDeg) + " deg as measured";
    return outcome;
  }
  outcome.fitted = true;
  return outcome;
}

std::vector<FitTarget> fitTargetsOf(std::span<const GazeRead> reads,
                                    std::span<const TargetWindow> windows) {
  std::optional<double> staleAfterMs;
  bool exact = false;
  const std::vector<ReadVerdict> verdicts = judgeReads(reads, staleAfterMs, exact);
  std::vector<FitTarget> targets;
  std::size_t next = 0;
  for (const TargetWindow& w : windows) {
    FitTarget t;
    t.yawDeg = yawDeg(w.direction);
    t.pitchDeg = pitchDeg(w.direction);
    while (next < reads.size() && reads[next].readNs < w.measureFromNs) {
      ++next;
    }
    std::size_t i = next;
    for (; i < reads.size() && reads[i].readNs < w.measureToNs; ++i) {
      if (verdicts[i].usable && verdicts[i].firstRead) {
        t.samples.push_back(normalised(reads[i].dir));
      }
    }
    next = i;
    targets.push_back(std::move(t));
  }
  return targets;
}
