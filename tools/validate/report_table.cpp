// The table gaze-validate prints at the end, and the measured windows of the shown targets.
#include <cstdio>
#include <optional>
#include <string>

#include "tools/validate/figure_text.h"
#include "tools/validate/validation_record.h"

namespace {

// A target whose head was lost in at least this share of its checks is not measured.
constexpr double kHeadLostShare = 0.5;

// Turns a fraction into a percentage, 0.034 into "3.4%", and a missing share into "-".
std::string percent(const std::optional<double>& share) {
  return share ? figureNumber(*share * 100.0, "%.1f%%") : "-";
}

// Every cell is a string, so a missing figure or a blank takes the same place as a number. The
// last column has no width, which lets a target's state run on after its counts.
constexpr char kRowFormat[] = "%-6s %6s %6s %8s %6s %6s %7s %6s %6s %6s %6s %s\n";

// The array's fixed size of 12 makes a call with more cells fail to compile, and it must match the
// conversions in kRowFormat. A line beyond 255 characters would be cut, its line break included.
void appendCells(std::string& out, const std::string (&cells)[12]) {
  char line[256];
  std::snprintf(line, sizeof line, kRowFormat, cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
                cells[3].c_str(), cells[4].c_str(), cells[5].c_str(), cells[6].c_str(),
                cells[7].c_str(), cells[8].c_str(), cells[9].c_str(), cells[10].c_str(),
                cells[11].c_str());
  out += line;
}

// Serves the targets and the summary alike; target is false for the summary, which has no state of
// its own to print. The offsets carry a sign because it tells the direction, while accuracy is a
// plain distance.
void appendRow(std::string& out, const std::string& label, const std::string& yaw,
               const std::string& pitch, const Figures& f, bool target) {
  std::string used = std::to_string(f.usedSamples) + "/" + std::to_string(f.samples);
  if (target && f.state != TargetState::kMeasured) {
    used += std::string("  ") + targetStateName(f.state);
  }
  appendCells(out, {label, yaw, pitch, figureNumber(f.accuracyDeg, "%.2f"),
                    figureNumber(f.horizontalDeg, "%+.2f"), figureNumber(f.verticalDeg, "%+.2f"),
                    figureNumber(f.rmsS2sDeg, "%.3f"), figureNumber(f.sdDeg, "%.3f"),
                    figureNumber(f.bceaDeg2, "%.3f"), percent(f.lossShare),
                    figureNumber(f.rateHz, "%.1f"), used});
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "N of M targets not measured (2 no data, 1 too few samples)", empty when all were measured.
std::string notMeasuredLine(const RunFigures& figures) {
  // The empty result is also the signal to formatTable to leave the whole line out.
  if (figures.targetsNotMeasured == 0) {
    return {};
  }
  std::string kinds;
  // The list fixes the order in which the reasons are named. A further state for targets not
  // measured has to be added here, or the brackets would not account for it.
  for (const TargetState state :
       {TargetState::kNoData, TargetState::kTooFewSamples, TargetState::kHeadNotTracked}) {
    std::size_t n = 0;
    for (const Figures& t : figures.targets) {
      n += t.state == state ? 1 : 0;
    }
    if (n > 0) {
      kinds += (kinds.empty() ? "" : ", ") + std::to_string(n) + " " + targetStateName(state);
    }
  }
  return std::to_string(figures.targetsNotMeasured) + " of " +
         plural(figures.targets.size(), "target", "targets") + " not measured (" + kinds + ")";
}

}  // namespace

std::vector<TargetWindow> measuredWindows(const ValidationRecord& record) {
  std::vector<TargetWindow> windows;
  for (const ShownTarget& s : record.shown) {
    // At the limit a target already counts as lost: 2 of 4 checks drop it, 1 of 4 does not.
    // Without checks there is no sign of a loss, so the target is kept.
    const bool headLost =
        s.headChecks > 0 &&
        static_cast<double>(s.headLostChecks) >= kHeadLostShare * static_cast<double>(s.headChecks);
    // A target with its head lost still gets its window, flagged as not to be measured. Leaving it
    // out would shift the later ones, and formatTable pairs figures and targets by index.
    windows.push_back(TargetWindow{s.target.direction, s.measureFromNs, s.measureToNs, !headLost});
  }
  return windows;
}

// The outlier limit comes from the record's own options, so the figures follow the settings of
// that run; the other settings keep their defaults.
RunFigures recordFigures(const ValidationRecord& record) {
  FigureSettings settings;
  settings.outlierDeg = record.options.outlierDeg;
  return computeFigures(record.reads, measuredWindows(record), settings);
}

std::string notMeasuredText(const RunFigures& figures) { return notMeasuredLine(figures); }

std::string formatTable(const ValidationRecord& record, const RunFigures& figures) {
  std::string out;
  appendCells(out, {"target", "yaw", "pitch", "accuracy", "horiz", "vert", "RMS-S2S", "SD", "BCEA",
                    "loss", "rate", "used/of"});
  // The units form a second heading row; loss carries its percent sign in the cells instead.
  appendCells(out, {"", "deg", "deg", "deg", "deg", "deg", "deg", "deg", "deg2", "", "Hz", ""});
  // Both bounds are checked, since the loop reads the two lists at the same index.
  for (std::size_t i = 0; i < figures.targets.size() && i < record.shown.size(); ++i) {
    const GridTarget& t = record.shown[i].target;
    appendRow(out, std::to_string(i + 1), figureNumber(t.yawDeg, "%+.1f"),
              figureNumber(t.pitchDeg, "%+.1f"), figures.targets[i], true);
  }
  appendRow(out, "all", "", "", figures.summary, false);
  const Figures& s = figures.summary;
  char outliers[64];
  // The limit is taken from the settings the figures were computed with, so the sentence matches
  // the numbers above it.
  std::snprintf(outliers, sizeof outliers, "%g", figures.settings.outlierDeg);
  out += "Accuracy: the angle from the target to the centroid of its samples (mean angle " +
         figureNumber(s.meanAngleDeg, "%.2f") + "); used " + std::to_string(s.usedSamples) +
         " of " + std::to_string(s.samples) + " samples, those more than " + outliers +
         " deg from their target's median direction left out.\n";
  out += "Rate: the tracker's " + figureNumber(s.rateHz, "%.1f") + " Hz, effective " +
         figureNumber(s.effectiveRateHz, "%.1f") + " Hz (usable samples per measured second).\n";
  // This has to be asked before figures.exact, because either of the other texts would make a
  // statement about samples that never came.
  if (s.validReads == 0) {
    // Without a usable sample neither the mark nor an age can be told.
    out +=
        "No usable sample came while the targets showed: no figure, and nothing to tell about "
        "the producer's samples.\n";
  } else if (figures.exact) {
    out +=
        "Samples told apart by the producer's counter: the rate is the producer's, sample age "
        "median " +
        figureNumber(s.ageMedianMs, "%.1f") + " ms, 95th percentile " +
        figureNumber(s.ageP95Ms, "%.1f") + " ms; the reader missed " +
        plural(s.readerMissed, "sample", "samples") + " (not lost by the tracker).\n";
  } else {
    out +=
        "The producer does not mark its samples: a sample is a changed direction, so the rate "
        "and the sample age (median " +
        figureNumber(s.ageMedianMs, "%.1f") + " ms, 95th percentile " +
        figureNumber(s.ageP95Ms, "%.1f") + " ms: the wait for the next read only) are estimates.\n";
  }
  // The same line as notMeasuredText gives, with a warning added when too few targets were
  // measured.
  if (const std::string line = notMeasuredLine(figures); !line.empty()) {
    out += line + (enoughTargetsMeasured(figures) ? "" : ": fewer than half were measured") + ".\n";
  }
  // After an early stop the number of targets shown tells how much of the run the table covers.
  if (!record.stopReason.empty()) {
    out += "Stopped early (" + record.stopReason + "): " + std::to_string(record.shown.size()) +
           " target(s) shown.\n";
  }
  return out;
}
