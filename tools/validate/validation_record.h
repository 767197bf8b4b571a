// What a validation run measured: its settings, the targets as they were shown and every read of
// the block; and the three ways it is written out (the table, the JSON report, the picture).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/validate/correction_run.h"
#include "tools/validate/quality_figures.h"
#include "tools/validate/target_grid.h"
#include "tools/validate/validate_options.h"

// A target as it was shown. Times on the reader's clock; a run stopped early ends the last one
// short (endNs), and one stopped before its settle time ended has no measured time.
struct ShownTarget {
  GridTarget target;
  std::int64_t shownNs = 0;
  std::int64_t endNs = 0;
  std::int64_t measureFromNs = 0;
  std::int64_t measureToNs = 0;
  int headChecks = 0;      // how often the head pose was asked for while it showed
  int headLostChecks = 0;  // of them, how often the runtime did not track the head
};

struct ValidationRecord {
  ValidateOptions options;
  std::int64_t startNs = 0;  // the run's start; the report's times count from here
  std::vector<ShownTarget> shown;
  std::vector<GazeRead> reads;  // in time order, from the first target's showing on
  std::string stopReason;       // empty when the run went to its end
  CorrectionRun correction;     // what the run does with a per-wearer correction
};

// The measured windows of the shown targets, in the order shown. A target whose head was lost in
// at least half its checks is marked not tracked.
std::vector<TargetWindow> measuredWindows(const ValidationRecord& record);

// The figures of the whole record, with its settings: the reads judged once, for the table, the
// report and the picture alike.
RunFigures recordFigures(const ValidationRecord& record);

// "N of M targets not measured (2 no data, 1 too few samples)"; empty when every one was.
std::string notMeasuredText(const RunFigures& figures);

// The table: a line per target, a summary line, and what the figures rest on. Ends with a line end.
std::string formatTable(const ValidationRecord& record, const RunFigures& figures);

// The JSON report: settings, targets, their figures, the summary and every raw sample.
bool writeJsonReport(const std::string& path, const ValidationRecord& record,
                     const RunFigures& figures, std::string& errorText);

// The picture (SVG): targets, the samples around each, each target's mean offset as an arrow,
// degrees on the axes.
bool writeSvgPicture(const std::string& path, const ValidationRecord& record,
                     const RunFigures& figures, std::string& errorText);
