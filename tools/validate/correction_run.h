// What a validation run does with a per-wearer correction: the one it applies to what it reads
// (--correction), the one it fits (--fit), the offset it renews (--recenter); the side-by-side
// table, the report's sections and the correction file written at the end.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "tools/validate/correction_fit.h"
#include "tools/validate/quality_figures.h"
#include "tools/validate/validate_options.h"

namespace Json {
class Value;
}
struct ValidationRecord;

struct RecenterOutcome {
  bool done = false;
  std::string refusal;
  double addedYawDeg = 0.0;
  double addedPitchDeg = 0.0;
  std::optional<double> centreBeforeDeg;  // the centre target's accuracy as measured
  CorrectionFile file;                    // what is written
};

struct CorrectionRun {
  std::optional<CorrectionFile> applied;  // --correction, as read at the start
  std::optional<RunFigures> corrected;    // the figures with it applied to every read
  std::optional<FitOutcome> fit;          // --fit
  std::optional<RecenterOutcome> recenter;
  std::optional<CorrectionFile> recentered;  // --recenter: the file as it was (none: new)
};

// Before the run: reads the correction to apply and, for a recenter, the file it renews (which
// may not exist yet). False with the line for standard error when one cannot be used.
bool prepareCorrection(const ValidateOptions& options, CorrectionRun& run, std::string& failure);

// After the run: the corrected figures, the fit, the recenter's offset.
void evaluateCorrection(ValidationRecord& record, std::span<const TargetWindow> windows);

// The reads with `correction` applied to each direction.
std::vector<GazeRead> correctedReads(std::span<const GazeRead> reads,
                                     const GazeCorrection& correction);

// The table of the figures before and after the correction, per target and overall, and the
// fit's or recenter's lines; empty when the run had none of them.
std::string correctionText(const ValidationRecord& record, const RunFigures& before);

// The report's sections: "correctionApplied" with the figures after it, "correctionFit",
// "recenter".
void addCorrectionJson(Json::Value& root, const ValidationRecord& record, const RunFigures& before);

// Writes the fitted or recentered correction file, its source the report at `reportPath` when
// `reportWritten`, else the run's reads. Says what it did on `out` and why not on `errors`.
// False when there was something to write and it was not written (or the fit was refused).
bool writeCorrectionOutcome(const ValidationRecord& record, const std::string& reportPath,
                            bool reportWritten, std::FILE* out, std::FILE* errors);
