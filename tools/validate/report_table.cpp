// The table gaze-validate prints at the end, and the measured windows of the shown targets.
#include <cstdio>
#include <optional>
#include <string>

#include "validation_record.h"

namespace {

std::string number(const std::optional<double>& value, const char* format) {
  if (!value) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

std::string percent(const std::optional<double>& share) {
  return share ? number(*share * 100.0, "%.1f%%") : "-";
}

constexpr char kRowFormat[] = "%-7s %6s %6s  %8s %7s %7s  %7s %6s  %6s %7s %7s\n";

void appendCells(std::string& out, const std::string (&cells)[11]) {
  char line[256];
  std::snprintf(line, sizeof line, kRowFormat, cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
                cells[3].c_str(), cells[4].c_str(), cells[5].c_str(), cells[6].c_str(),
                cells[7].c_str(), cells[8].c_str(), cells[9].c_str(), cells[10].c_str());
  out += line;
}

void appendRow(std::string& out, const std::string& label, const std::string& yaw,
               const std::string& pitch, const Figures& f) {
  appendCells(out,
              {label, yaw, pitch, number(f.accuracyDeg, "%.2f"), number(f.horizontalDeg, "%+.2f"),
               number(f.verticalDeg, "%+.2f"), number(f.rmsS2sDeg, "%.3f"), number(f.sdDeg, "%.3f"),
               percent(f.lossShare), number(f.rateHz, "%.1f"), std::to_string(f.samples)});
}

}  // namespace

std::vector<TargetWindow> measuredWindows(const ValidationRecord& record) {
  std::vector<TargetWindow> windows;
  for (const ShownTarget& s : record.shown) {
    windows.push_back(TargetWindow{s.target.direction, s.measureFromNs, s.measureToNs});
  }
  return windows;
}

std::string formatTable(const ValidationRecord& record, const RunFigures& figures) {
  std::string out;
  appendCells(out, {"target", "yaw", "pitch", "accuracy", "horiz", "vert", "RMS-S2S", "SD", "loss",
                    "rate", "samples"});
  appendCells(out, {"", "deg", "deg", "deg", "deg", "deg", "deg", "deg", "", "Hz", ""});
  for (std::size_t i = 0; i < figures.targets.size() && i < record.shown.size(); ++i) {
    const GridTarget& t = record.shown[i].target;
    appendRow(out, std::to_string(i + 1), number(t.yawDeg, "%+.1f"), number(t.pitchDeg, "%+.1f"),
              figures.targets[i]);
  }
  appendRow(out, "all", "", "", figures.summary);
  const Figures& s = figures.summary;
  if (s.validReads == 0) {
    // Without a usable sample neither the mark nor an age can be told.
    out +=
        "No usable sample came while the targets showed: no figure, and nothing to tell about "
        "the producer's samples.\n";
  } else if (figures.exact) {
    out +=
        "Samples told apart by the producer's counter: the rate is the producer's, sample age "
        "median " +
        number(s.ageMedianMs, "%.1f") + " ms, 95th percentile " + number(s.ageP95Ms, "%.1f") +
        " ms.\n";
  } else {
    out +=
        "The producer does not mark its samples: a sample is a changed direction, so the rate "
        "and the sample age (median " +
        number(s.ageMedianMs, "%.1f") + " ms, 95th percentile " + number(s.ageP95Ms, "%.1f") +
        " ms: the wait for the next read only) are estimates.\n";
  }
  if (!record.stopReason.empty()) {
    out += "Stopped early (" + record.stopReason + "): " + std::to_string(record.shown.size()) +
           " target(s) shown.\n";
  }
  return out;
}
