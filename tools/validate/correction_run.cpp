// A run's correction: read before the run, applied to a copy of the reads after it, fitted or
// recentered, shown beside the figures as measured, and written as a whole file at the end.
#include "tools/validate/correction_run.h"

#include <json/json.h>

#include <fstream>
#include <iterator>

#include "core/output_lines.h"
#include "tools/validate/figure_json.h"
#include "tools/validate/figure_text.h"
#include "tools/validate/validation_record.h"

namespace {

// Carries a gaze correction through a validation run in stages that share the CorrectionRun held
// by the record. Preparation loads the named files before the run, and evaluation turns the
// finished reads into corrected figures, a fit and a recenter outcome. The table, the JSON
// sections and the final writer take their content from those optionals, so evaluation has to come
// first. A fit uses the reads without the correction, while a recenter measures what is left after
// an applied one. Correction files on disk change in the last stage alone.
constexpr char kRowFormat[] = "%-7s %6s %6s  %8s %8s  %6s %6s  %6s %6s\n";

// The widths in the format are minimums: a row whose cells all fit takes 71 characters with its
// newline, and a longer cell pushes the rest to the right. snprintf cuts a row at 159 characters,
// which would drop the newline too.
void appendCells(std::string& out, const std::string (&cells)[9]) {
  char line[160];
  std::snprintf(line, sizeof line, kRowFormat, cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
                cells[3].c_str(), cells[4].c_str(), cells[5].c_str(), cells[6].c_str(),
                cells[7].c_str(), cells[8].c_str());
  out += line;
}

// Before and after alternate for each figure, in the order of the header cells that correctionText
// prints. Accuracy is an angle without a side and gets no sign; the horizontal and vertical
// offsets do, so 1.234 reads "+1.23". A missing figure becomes "-".
void appendRow(std::string& out, const std::string& label, const std::string& yaw,
               const std::string& pitch, const Figures& before, const Figures& after) {
  appendCells(
      out, {label, yaw, pitch, figureNumber(before.accuracyDeg, "%.2f"),
            figureNumber(after.accuracyDeg, "%.2f"), figureNumber(before.horizontalDeg, "%+.2f"),
            figureNumber(after.horizontalDeg, "%+.2f"), figureNumber(before.verticalDeg, "%+.2f"),
            figureNumber(after.verticalDeg, "%+.2f")});
}

// The run's own data, for a correction fitted on a run whose report was not written.
std::string readsChecksum(std::span<const GazeRead> reads) {
  std::string bytes;
  bytes.reserve(reads.size() * 48);
  for (const GazeRead& r : reads) {
    // Each read is rebuilt as seven doubles, 56 bytes, so no padding of GazeRead enters the
    // checksum. The order and number of these fields define it: changing them gives another
    // checksum for the same reads.
    const double fields[] = {static_cast<double>(r.readNs),
                             r.valid ? 1.0 : 0.0,
                             r.dir.x,
                             r.dir.y,
                             r.dir.z,
                             static_cast<double>(r.counter),
                             static_cast<double>(r.sampleNs)};
    bytes.append(reinterpret_cast<const char*>(fields), sizeof fields);
  }
  return checksumText(bytes);
}

// Where a new correction comes from: the report's bytes when it was written, else the reads.
void setSource(CorrectionFile& file, const ValidationRecord& record, const std::string& reportPath,
               bool reportWritten) {
  if (reportWritten) {
    std::ifstream in(reportPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A report that cannot be opened leaves failbit set without eofbit, so both tests fail and the
    // source falls through to the reads.
    if (in.good() || in.eof()) {
      file.sourceKind = "report";
      file.sourceChecksum = checksumText(bytes);
      file.sourcePath = reportPath;
      return;
    }
  }
  file.sourceKind = "session";
  file.sourceChecksum = readsChecksum(record.reads);
  // A checksum of reads belongs to no file, so no path may stand beside it.
  file.sourcePath.clear();
}

std::string degreesText(double value) { return figureNumber(value, "%.2f"); }

// Yaw and pitch terms keep their index order, index 0 being the offset that a recenter moves. Each
// clamp is a pair, least then greatest.
Json::Value termsJson(const GazeCorrection& c) {
  Json::Value v(Json::objectValue);
  Json::Value yaw(Json::arrayValue);
  Json::Value pitch(Json::arrayValue);
  for (int i = 0; i < GAZE_CORRECTION_TERMS; ++i) {
    yaw.append(c.yaw[i]);
    pitch.append(c.pitch[i]);
  }
  v["yaw"] = yaw;
  v["pitch"] = pitch;
  Json::Value clamp(Json::objectValue);
  clamp["yaw"] = Json::Value(Json::arrayValue);
  clamp["yaw"].append(c.yawMinDeg);
  clamp["yaw"].append(c.yawMaxDeg);
  clamp["pitch"] = Json::Value(Json::arrayValue);
  clamp["pitch"].append(c.pitchMinDeg);
  clamp["pitch"].append(c.pitchMaxDeg);
  v["clampDeg"] = clamp;
  return v;
}

// Keys are present even for a target without figures, with null as the value, so the entries of
// the report's target list all have the same shape.
Json::Value figuresPair(const Figures& before, const Figures& after) {
  Json::Value v(Json::objectValue);
  v["accuracyDeg"] = optionalNumber(before.accuracyDeg);
  v["horizontalDeg"] = optionalNumber(before.horizontalDeg);
  v["verticalDeg"] = optionalNumber(before.verticalDeg);
  v["correctedAccuracyDeg"] = optionalNumber(after.accuracyDeg);
  v["correctedHorizontalDeg"] = optionalNumber(after.horizontalDeg);
  v["correctedVerticalDeg"] = optionalNumber(after.verticalDeg);
  return v;
}

}  // namespace

bool prepareCorrection(const ValidateOptions& options, CorrectionRun& run, std::string& failure) {
  std::string reason;
  if (!options.correctionPath.empty()) {
    CorrectionFile file;
    // An absent file fails here as a damaged one does: the run was asked to apply this correction
    // and has nothing to put in its place.
    if (readCorrectionFile(options.correctionPath, file, reason) != CorrectionRead::kRead) {
      failure =
          "gaze-validate: cannot use the correction " + options.correctionPath + ": " + reason;
      return false;
    }
    run.applied = file;
  }
  if (!options.recenterPath.empty()) {
    CorrectionFile file;
    reason.clear();
    switch (readCorrectionFile(options.recenterPath, file, reason)) {
      case CorrectionRead::kRead:
        // This copy is the base that the new offset is added to after the run. What is written at
        // the end comes from it, not from a second look at the file.
        run.recentered = file;
        break;
      case CorrectionRead::kAbsent:
        break;  // a recenter without a fit before it: an offset alone
      case CorrectionRead::kBad:
        // Going on with a damaged file would leave `recentered` empty, and the end of the run
        // would replace the file with an offset alone.
        failure = "gaze-validate: cannot renew the correction " + options.recenterPath + ": " +
                  reason + " (remove it to start with an offset alone)";
        return false;
    }
  }
  return true;
}

std::vector<GazeRead> correctedReads(std::span<const GazeRead> reads,
                                     const GazeCorrection& correction) {
  // A full copy keeps the measured reads intact for the figures before correction and for the fit.
  // Count, order, times and flags stay as they were, so a target window selects the same stretch
  // in both lists.
  std::vector<GazeRead> out(reads.begin(), reads.end());
  for (GazeRead& r : out) {
    // Invalid reads keep their place and their direction: dropping them would change the loss
    // share and join samples that a gap separates.
    if (r.valid) {
      // The correction works on angles in degrees, so the direction goes to yaw and pitch and
      // back, and comes out at unit length whatever length it had.
      const Dir3 d = normalised(r.dir);
      double yaw = 0.0;
      double pitch = 0.0;
      gazeCorrectYawPitch(&correction, yawDeg(d), pitchDeg(d), &yaw, &pitch);
      r.dir = directionFromYawPitch(yaw, pitch);
    }
  }
  return out;
}

void evaluateCorrection(ValidationRecord& record, std::span<const TargetWindow> windows) {
  CorrectionRun& run = record.correction;
  const ValidateOptions& o = record.options;
  // Stays empty unless a correction is applied; the recenter below reads it, so the applied block
  // has to run before that one.
  std::vector<GazeRead> corrected;
  if (run.applied) {
    corrected = correctedReads(record.reads, run.applied->terms);
    run.corrected = computeFigures(corrected, windows);
  }
  if (!o.fitPath.empty()) {
    // Fitted on the gaze as it came: the file replaces any correction, it does not add to one.
    run.fit = fitCorrection(fitTargetsOf(record.reads, windows));
  }
  if (!o.recenterPath.empty()) {
    RecenterOutcome recenter;
    // With a correction applied the offset is measured on the corrected gaze, so it is only what
    // that correction leaves over.
    const std::vector<FitTarget> targets =
        fitTargetsOf(run.applied ? std::span<const GazeRead>(corrected) : record.reads, windows);
    // The first entry is taken as the target straight ahead, so the list has to begin with it. The
    // test for an empty list comes first because front() on one is undefined; it ends in the same
    // refusal as too few samples.
    const std::optional<std::pair<double, double>> offset =
        targets.empty() ? std::nullopt : recenterOffsetDeg(targets.front());
    if (!offset) {
      recenter.refusal = "the target straight ahead got fewer than " +
                         std::to_string(kFitLeastSamples) + " samples";
    } else {
      recenter.done = true;
      recenter.addedYawDeg = offset->first;
      recenter.addedPitchDeg = offset->second;
      recenter.centreBeforeDeg = centroidAccuracyDeg(targets.front(), std::nullopt);
      CorrectionFile file;
      if (run.recentered) {
        file = *run.recentered;  // its other terms, its source and its figures are kept
      } else {
        // With no file to renew, the correction is an offset from one target. Its source stays
        // unset here, because the report it may name is written after this step;
        // writeCorrectionOutcome fills it in.
        file.model = CorrectionModel::kOffset;
        file.grid = 1;
        file.targetsUsed = 1;
        file.created = utcNowText();
        file.accuracyBeforeDeg = recenter.centreBeforeDeg;
      }
      // The step is added to the offset already there, while the recenter fields below hold this
      // step alone. A stored yaw offset of 1.5 and a step of -0.4 give a term of 1.1 and a
      // recenterYawDeg of -0.4. The other terms do not move.
      file.terms.yaw[0] += offset->first;
      file.terms.pitch[0] += offset->second;
      file.recentered = utcNowText();
      file.recenterYawDeg = offset->first;
      file.recenterPitchDeg = offset->second;
      recenter.file = file;
    }
    run.recenter = recenter;
  }
}

std::string correctionText(const ValidationRecord& record, const RunFigures& before) {
  const CorrectionRun& run = record.correction;
  std::string out;
  if (run.corrected) {
    out += "\nWith the correction " + record.options.correctionPath +
           " applied to the same reads: before and after\n";
    appendCells(out,
                {"target", "yaw", "pitch", "accuracy", "after", "horiz", "after", "vert", "after"});
    appendCells(out, {"", "deg", "deg", "deg", "deg", "deg", "deg", "deg", "deg"});
    // Three lists are indexed together, so the loop stops at the shortest. Rows are numbered from
    // 1.
    for (std::size_t i = 0;
         i < before.targets.size() && i < run.corrected->targets.size() && i < record.shown.size();
         ++i) {
      const GridTarget& t = record.shown[i].target;
      appendRow(out, std::to_string(i + 1), figureNumber(t.yawDeg, "%+.1f"),
                figureNumber(t.pitchDeg, "%+.1f"), before.targets[i], run.corrected->targets[i]);
    }
    appendRow(out, "all", "", "", before.summary, run.corrected->summary);
  }
  if (run.fit) {
    const FitOutcome& f = *run.fit;
    // `used` has one flag per target, so its size is the total: 8 used out of 9 flags reads "8 of
    // 9".
    out += "\nCorrection fitted on " + std::to_string(f.usedCount) + " of " +
           std::to_string(f.used.size()) +
           " targets (the angle to each target's centroid, mean):\n";
    out += "  as measured " + figureNumber(f.beforeDeg, "%.2f") +
           " deg; fitted, on the same samples " + figureNumber(f.fittedDeg, "%.2f") +
           " deg; each target predicted by a fit without it " +
           figureNumber(f.leaveOneOutDeg, "%.2f") + " deg\n";
    out += "  model " + std::string(correctionModelName(f.model)) + ", scale " +
           degreesText(f.smallestScale) + " to " + degreesText(f.largestScale);
    if (f.affineLeaveOneOutDeg) {
      out += "; affine left-one-out " + figureNumber(f.affineLeaveOneOutDeg, "%.2f") + " deg";
    }
    out += "\n";
    // The figures above are printed for a refused fit too; only the closing sentence differs.
    if (f.fitted) {
      out +=
          "  Only a second run with it applied shows what it does: gaze-osc-bridge --correction "
          "FILE (or gaze-publish, or your tracker) and gaze-validate again.\n";
    } else {
      out += "  Refused: " + f.refusal + ".\n";
    }
  }
  if (run.recenter) {
    const RecenterOutcome& r = *run.recenter;
    if (r.done) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "\nRecentered: the target straight ahead was %.2f deg off; the correction's "
                    "offset moves by %+.2f deg yaw, %+.2f deg pitch.\n",
                    r.centreBeforeDeg.value_or(0.0), r.addedYawDeg, r.addedPitchDeg);
      out += line;
    } else {
      out += "\nNot recentered: " + r.refusal + ".\n";
    }
  }
  return out;
}

// A section is added only when its stage ran, so a missing key means that the option was not in
// play, not that it failed.
void addCorrectionJson(Json::Value& root, const ValidationRecord& record,
                       const RunFigures& before) {
  const CorrectionRun& run = record.correction;
  if (run.applied && run.corrected) {
    Json::Value v(Json::objectValue);
    v["file"] = record.options.correctionPath;
    v["model"] = std::string(correctionModelName(run.applied->model));
    v["terms"] = termsJson(run.applied->terms);
    v["correctedSummary"] = Json::Value(Json::objectValue);
    v["correctedSummary"]["accuracyDeg"] = optionalNumber(run.corrected->summary.accuracyDeg);
    v["correctedSummary"]["horizontalDeg"] = optionalNumber(run.corrected->summary.horizontalDeg);
    v["correctedSummary"]["verticalDeg"] = optionalNumber(run.corrected->summary.verticalDeg);
    v["correctedSummary"]["rmsS2sDeg"] = optionalNumber(run.corrected->summary.rmsS2sDeg);
    v["correctedSummary"]["sdDeg"] = optionalNumber(run.corrected->summary.sdDeg);
    Json::Value targets(Json::arrayValue);
    // Entries pair up by index, so position in this list is what ties one to its target.
    for (std::size_t i = 0; i < before.targets.size() && i < run.corrected->targets.size(); ++i) {
      targets.append(figuresPair(before.targets[i], run.corrected->targets[i]));
    }
    v["targets"] = targets;
    root["correctionApplied"] = v;
  }
  if (run.fit) {
    const FitOutcome& f = *run.fit;
    Json::Value v(Json::objectValue);
    v["file"] = record.options.fitPath;
    v["fitted"] = f.fitted;
    // A refusal is added to the section and replaces nothing: model, terms and figures follow in
    // both cases, so a reader of the report has to check `fitted` before using the terms.
    if (!f.fitted) {
      v["refusal"] = f.refusal;
    }
    v["model"] = std::string(correctionModelName(f.model));
    v["terms"] = termsJson(f.terms);
    // The explicit width picks one Json::Value constructor on platforms where size_t would match
    // several equally well.
    v["targetsUsed"] = static_cast<Json::UInt64>(f.usedCount);
    Json::Value used(Json::arrayValue);
    for (const bool u : f.used) {
      used.append(u);
    }
    v["targetUsed"] = used;
    v["definition"] =
        "mean over the targets used of the angle between each target and the "
        "normalised mean direction of its samples (outliers past 5 deg left out)";
    v["accuracyBeforeDeg"] = optionalNumber(f.beforeDeg);
    v["accuracyFittedDeg"] = optionalNumber(f.fittedDeg);
    v["accuracyLeaveOneOutDeg"] = optionalNumber(f.leaveOneOutDeg);
    v["affineLeaveOneOutDeg"] = optionalNumber(f.affineLeaveOneOutDeg);
    v["smallestScale"] = f.smallestScale;
    v["largestScale"] = f.largestScale;
    root["correctionFit"] = v;
  }
  if (run.recenter) {
    const RecenterOutcome& r = *run.recenter;
    Json::Value v(Json::objectValue);
    v["file"] = record.options.recenterPath;
    v["done"] = r.done;
    if (!r.done) {
      v["refusal"] = r.refusal;
    }
    // After a refusal these keep their defaults, null and two zeros; `done` tells that apart from
    // a recenter that moved nothing.
    v["centreAccuracyBeforeDeg"] = optionalNumber(r.centreBeforeDeg);
    v["addedYawDeg"] = r.addedYawDeg;
    v["addedPitchDeg"] = r.addedPitchDeg;
    root["recenter"] = v;
  }
}

bool writeCorrectionOutcome(const ValidationRecord& record, const std::string& reportPath,
                            bool reportWritten, std::FILE* out, std::FILE* errors) {
  const CorrectionRun& run = record.correction;
  const ValidateOptions& o = record.options;
  // Failures gather here instead of returning at once, so a refused fit does not keep a recenter
  // from being written. With neither in the run the result stays true.
  bool ok = true;
  std::string reason;
  if (run.fit) {
    const FitOutcome& f = *run.fit;
    if (!f.fitted) {
      writeLine(errors, "gaze-validate: no correction written to " + o.fitPath + ": ", f.refusal);
      ok = false;
    } else {
      CorrectionFile file;
      file.model = f.model;
      file.terms = f.terms;
      file.grid = o.gridSize;
      file.extentDeg = o.extentDeg;
      file.targetsUsed = f.usedCount;
      file.targetsLeftOut = f.used.size() - f.usedCount;
      // Checksums the report by reading it back, so the report has to be complete and closed
      // before this function is called.
      setSource(file, record, reportPath, reportWritten);
      file.created = utcNowText();
      file.accuracyBeforeDeg = f.beforeDeg;
      file.accuracyFittedDeg = f.fittedDeg;
      file.accuracyLeaveOneOutDeg = f.leaveOneOutDeg;
      if (writeCorrectionFile(o.fitPath, file, reason)) {
        writeLine(out, "Correction: ", o.fitPath);
      } else {
        writeLine(errors, "gaze-validate: cannot write the correction " + o.fitPath + ": ", reason);
        ok = false;
      }
    }
  }
  if (run.recenter) {
    const RecenterOutcome& r = *run.recenter;
    if (!r.done) {
      writeLine(errors, "gaze-validate: " + o.recenterPath + " not recentered: ", r.refusal);
      ok = false;
    } else {
      // A copy, because the record is const and a new file still needs its source.
      CorrectionFile file = r.file;
      // A renewed file keeps the source of its earlier fit, since most of its terms may still come
      // from there; only a new one is tied to this run.
      if (!run.recentered) {
        setSource(file, record, reportPath, reportWritten);
      }
      if (writeCorrectionFile(o.recenterPath, file, reason)) {
        writeLine(out, "Correction recentered: ", o.recenterPath);
      } else {
        writeLine(errors, "gaze-validate: cannot write the correction " + o.recenterPath + ": ",
                  reason);
        ok = false;
      }
    }
  }
  return ok;
}
