// The JSON report: the settings, what each figure means, each target with its figures and its
// raw samples, and the summary. Times are milliseconds since the run's start; a sample is listed
// at its first read, and so is every change between having a usable sample and not. Written as a
// stream, a value at a time, so that a long run at a high rate needs no tree of its samples.
#include <json/json.h>

#include <memory>
#include <ostream>

#include "tools/common/whole_file.h"
#include "tools/validate/figure_json.h"
#include "tools/validate/validation_record.h"

namespace {

// Bumped whenever a figure changes its meaning or a field its place.
constexpr int kReportVersion = 2;

// Builds the whole report as one JSON tree in memory and writes it out at the end. Reads are
// judged once for the run; then the targets are walked in the order shown, with one cursor that
// only moves forward through the reads, so both lists must be in time order. Each target's range
// of reads goes to a helper that picks which of them to list. The figures arrive ready-made and
// are only converted here. A file that cannot be opened or written is reported by a false return
// and a short text.
double msSince(std::int64_t startNs, std::int64_t ns) {
  // In double: a sample's time is the producer's to write and may be far from the run's start.
  return (static_cast<double>(ns) - static_cast<double>(startNs)) / 1e6;
}

Json::Value direction(const Dir3& d) {
  Json::Value v(Json::arrayValue);
  v.append(d.x);
  v.append(d.y);
  v.append(d.z);
  return v;
}

Json::Value figuresJson(const Figures& f) {
  Json::Value v(Json::objectValue);
  v["accuracyDeg"] = optionalNumber(f.accuracyDeg);
  v["horizontalDeg"] = optionalNumber(f.horizontalDeg);
  v["verticalDeg"] = optionalNumber(f.verticalDeg);
  v["meanAngleDeg"] = optionalNumber(f.meanAngleDeg);
  v["centroid"] = f.centroid ? direction(*f.centroid) : Json::Value(Json::nullValue);
  v["rmsS2sDeg"] = optionalNumber(f.rmsS2sDeg);
  v["rmsS2sHorizontalDeg"] = optionalNumber(f.rmsS2sHorizontalDeg);
  v["rmsS2sVerticalDeg"] = optionalNumber(f.rmsS2sVerticalDeg);
  v["sdDeg"] = optionalNumber(f.sdDeg);
  v["sdHorizontalDeg"] = optionalNumber(f.sdHorizontalDeg);
  v["sdVerticalDeg"] = optionalNumber(f.sdVerticalDeg);
  v["bceaDeg2"] = optionalNumber(f.bceaDeg2);
  v["lossShare"] = optionalNumber(f.lossShare);
  v["rateHz"] = optionalNumber(f.rateHz);
  v["effectiveRateHz"] = optionalNumber(f.effectiveRateHz);
  v["sampleAgeMedianMs"] = optionalNumber(f.ageMedianMs);
  v["sampleAgeP95Ms"] = optionalNumber(f.ageP95Ms);
  v["measuredSeconds"] = f.measuredSeconds;
  v["reads"] = static_cast<Json::UInt64>(f.reads);
  v["validReads"] = static_cast<Json::UInt64>(f.validReads);
  v["samples"] = static_cast<Json::UInt64>(f.samples);
  v["usedSamples"] = static_cast<Json::UInt64>(f.usedSamples);
  v["outliers"] = static_cast<Json::UInt64>(f.samples - f.usedSamples);
  v["successivePairs"] = static_cast<Json::UInt64>(f.pairs);
  v["readerMissed"] = static_cast<Json::UInt64>(f.readerMissed);
  return v;
}

Json::Value settingsJson(const ValidateOptions& o) {
  Json::Value v(Json::objectValue);
  v["grid"] = o.gridSize;
  v["extentDeg"] = o.extentDeg;
  v["secondsPerTarget"] = o.secondsPerTarget;
  v["settleSeconds"] = o.settleSeconds;
  v["distanceM"] = o.distanceM;
  v["seed"] = static_cast<Json::UInt64>(o.seed);
  v["countdownSeconds"] = o.countdownSeconds;
  v["pollMs"] = o.pollMs;
  v["outlierDeg"] = o.outlierDeg;
  return v;
}

// Which definition each figure follows, for a reader of the file alone.
Json::Value definitionsJson() {
  Json::Value v(Json::objectValue);
  v["accuracyDeg"] =
      "angle between the target and the normalised mean direction (centroid) of the used samples";
  v["horizontalDeg"] = "yaw(centroid) - yaw(target), positive: gaze right of the target";
  v["verticalDeg"] = "pitch(centroid) - pitch(target), positive: gaze above the target";
  v["meanAngleDeg"] = "mean of the angles between each used sample and the target";
  v["usedSamples"] =
      "distinct usable samples within outlierDeg of the target's median direction; the others "
      "are outliers, left out of every angle figure";
  v["rmsS2sDeg"] =
      "root mean square of the angles between successive used samples (a gap or an outlier ends "
      "a run); its parts from the yaw and pitch steps";
  v["sdDeg"] =
      "root mean square of the angles between the used samples and their centroid; its parts "
      "from the yaw and pitch differences";
  v["bceaDeg2"] =
      "area of the ellipse holding 68 % of the used samples in yaw and pitch: "
      "2 pi k sx sy sqrt(1 - rho^2), k = -ln(0.32)";
  v["lossShare"] = "share of the measured time without a usable sample";
  v["rateHz"] =
      "the tracker's own rate: with the mark 1 / the median time per counter step between "
      "successive samples, else distinct directions per usable second";
  v["effectiveRateHz"] =
      "usable samples per measured second (with the mark, including those the reader missed)";
  v["readerMissed"] = "samples the counter shows were written between two reads and never read";
  v["summary"] = "angle figures: the mean over measured targets; the rest pooled over all targets";
  return v;
}

// Writes `key : value` members, each value compact on its line, with the commas between them.
struct StreamedObject {
  std::ostream& out;
  Json::StreamWriter& writer;
  const char* indent;
  bool first = true;

  void key(const char* name) {
    out << (first ? "\n" : ",\n") << indent << '"' << name << "\" : ";
    first = false;
  }
  void member(const char* name, const Json::Value& value) {
    key(name);
    writer.write(value, &out);
  }
};

// The samples of reads [begin, end): first reads of a sample, changes of usability, and the
// target's first read even when it repeats the last target's sample.
void writeSamples(std::ostream& out, Json::StreamWriter& writer, const ValidationRecord& record,
                  const std::vector<ReadVerdict>& verdicts, const ShownTarget& shown,
                  std::size_t begin, std::size_t end) {
  out << '[';
  bool wasUsable = false;
  bool any = false;
  for (std::size_t i = begin; i < end; ++i) {
    const GazeRead& r = record.reads[i];
    const ReadVerdict& verdict = verdicts[i];
    const bool changed = i == begin || verdict.usable != wasUsable;
    wasUsable = verdict.usable;
    if (!verdict.firstRead && !changed) {
      continue;
    }
    Json::Value s(Json::objectValue);
    s["t"] = msSince(record.startNs, r.readNs);
    s["usable"] = verdict.usable;
    s["measured"] = r.readNs >= shown.measureFromNs && r.readNs < shown.measureToNs;
    if (verdict.usable && !verdict.firstRead) {
      s["again"] = true;  // a sample read before, listed for the change of state or of target
    }
    if (verdict.outlier) {
      s["outlier"] = true;
    }
    if (r.valid) {
      s["dir"] = direction(r.dir);
      if (!verdict.usable) {
        s["stale"] = true;  // valid word set, but the producer's mark says it stopped writing
      }
    }
    if (r.marked) {
      s["counter"] = static_cast<Json::UInt64>(r.counter);
      s["sampleT"] = msSince(record.startNs, r.sampleNs);
    }
    out << (any ? ",\n    " : "\n    ");
    writer.write(s, &out);
    any = true;
  }
  out << (any ? "\n   ]" : "]");
}

void writeTarget(std::ostream& out, Json::StreamWriter& writer, const ValidationRecord& record,
                 const RunFigures& figures, std::size_t i, std::size_t begin, std::size_t end) {
  const ShownTarget& shown = record.shown[i];
  StreamedObject t{out, writer, "   "};
  out << '{';
  t.member("order", static_cast<Json::UInt64>(i + 1));
  t.member("yawDeg", shown.target.yawDeg);
  t.member("pitchDeg", shown.target.pitchDeg);
  t.member("direction", direction(shown.target.direction));
  t.member("shownMs", msSince(record.startNs, shown.shownNs));
  t.member("endMs", msSince(record.startNs, shown.endNs));
  t.member("measureFromMs", msSince(record.startNs, shown.measureFromNs));
  t.member("measureToMs", msSince(record.startNs, shown.measureToNs));
  t.member("headChecks", shown.headChecks);
  t.member("headLostChecks", shown.headLostChecks);
  if (i < figures.targets.size()) {
    t.member("state", targetStateName(figures.targets[i].state));
    t.member("figures", figuresJson(figures.targets[i]));
  }
  t.key("samples");
  writeSamples(out, writer, record, figures.verdicts, shown, begin, end);
  out << "\n  }";
}

void writeReport(std::ostream& out, const ValidationRecord& record, const RunFigures& figures) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["precision"] = 7;
  const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());

  StreamedObject root{out, *writer, " "};
  out << '{';
  root.member("program", "gaze-validate");
  root.member("version", kReportVersion);
  root.member("settings", settingsJson(record.options));
  root.member("completed", record.stopReason.empty());
  if (!record.stopReason.empty()) {
    root.member("stoppedBy", record.stopReason);
  }
  root.member("exactSamples", figures.exact);
  root.member("rateAndAgeEstimated", !figures.exact);
  root.member("staleAfterMs", optionalNumber(figures.staleAfterMs));
  root.member("definitions", definitionsJson());
  root.member("targetsMeasured", static_cast<Json::UInt64>(figures.targetsMeasured));
  root.member("targetsNotMeasured", static_cast<Json::UInt64>(figures.targetsNotMeasured));
  root.member("summary", figuresJson(figures.summary));

  root.key("targets");
  out << '[';
  std::size_t next = 0;
  for (std::size_t i = 0; i < record.shown.size(); ++i) {
    const ShownTarget& shown = record.shown[i];
    while (next < record.reads.size() && record.reads[next].readNs < shown.shownNs) {
      ++next;
    }
    std::size_t end = next;
    while (end < record.reads.size() && record.reads[end].readNs < shown.endNs) {
      ++end;
    }
    out << (i == 0 ? "\n  " : ",\n  ");
    writeTarget(out, *writer, record, figures, i, next, end);
    next = end;
  }
  out << (record.shown.empty() ? "]" : "\n ]");
  // A correction applied to the reads, or fitted from them, after the targets.
  Json::Value correction(Json::objectValue);
  addCorrectionJson(correction, record, figures);
  for (const std::string& name : correction.getMemberNames()) {
    root.member(name.c_str(), correction[name]);
  }
  out << "\n}\n";
}

}  // namespace

bool writeJsonReport(const std::string& path, const ValidationRecord& record,
                     const RunFigures& figures, std::string& errorText) {
  return writeFileWhole(
      path, [&](std::ostream& out) { writeReport(out, record, figures); }, errorText);
}
