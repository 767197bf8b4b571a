// The JSON report: the settings, each target with its figures and its raw samples, and the
// summary. Times are milliseconds since the run's start; a sample is listed at its first read,
// and so is every change between having a usable sample and not.
#include <json/json.h>

#include <memory>

#include "validation_record.h"
#include "whole_file.h"

namespace {

double msSince(std::int64_t startNs, std::int64_t ns) {
  // In double: a sample's time is the producer's to write and may be far from the run's start.
  return (static_cast<double>(ns) - static_cast<double>(startNs)) / 1e6;
}

Json::Value optionalNumber(const std::optional<double>& value) {
  return value ? Json::Value(*value) : Json::Value(Json::nullValue);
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
  v["rmsS2sDeg"] = optionalNumber(f.rmsS2sDeg);
  v["sdDeg"] = optionalNumber(f.sdDeg);
  v["lossShare"] = optionalNumber(f.lossShare);
  v["rateHz"] = optionalNumber(f.rateHz);
  v["sampleAgeMedianMs"] = optionalNumber(f.ageMedianMs);
  v["sampleAgeP95Ms"] = optionalNumber(f.ageP95Ms);
  v["measuredSeconds"] = f.measuredSeconds;
  v["reads"] = static_cast<Json::UInt64>(f.reads);
  v["validReads"] = static_cast<Json::UInt64>(f.validReads);
  v["samples"] = static_cast<Json::UInt64>(f.samples);
  v["successivePairs"] = static_cast<Json::UInt64>(f.pairs);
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
  return v;
}

// The samples of reads [begin, end): first reads of a sample, and changes of usability.
Json::Value samplesJson(const ValidationRecord& record, const std::vector<ReadVerdict>& verdicts,
                        const ShownTarget& shown, std::size_t begin, std::size_t end) {
  Json::Value list(Json::arrayValue);
  bool wasUsable = false;
  for (std::size_t i = begin; i < end; ++i) {
    const GazeRead& r = record.reads[i];
    const bool usable = verdicts[i].usable;
    const bool changed = i == begin || usable != wasUsable;
    wasUsable = usable;
    if (!verdicts[i].firstRead && !changed) {
      continue;
    }
    Json::Value s(Json::objectValue);
    s["t"] = msSince(record.startNs, r.readNs);
    s["usable"] = usable;
    s["measured"] = r.readNs >= shown.measureFromNs && r.readNs < shown.measureToNs;
    if (usable && !verdicts[i].firstRead) {
      s["again"] = true;  // a sample read before, listed for the change of state or of target
    }
    if (r.valid) {
      s["dir"] = direction(r.dir);
      if (!usable) {
        s["stale"] = true;  // valid word set, but the producer's mark says it stopped writing
      }
    }
    if (r.marked) {
      s["counter"] = static_cast<Json::UInt64>(r.counter);
      s["sampleT"] = msSince(record.startNs, r.sampleNs);
    }
    list.append(s);
  }
  return list;
}

}  // namespace

bool writeJsonReport(const std::string& path, const ValidationRecord& record,
                     const RunFigures& figures, std::string& errorText) {
  bool exact = false;
  std::optional<double> staleAfterMs;
  const std::vector<ReadVerdict> verdicts = judgeReads(record.reads, staleAfterMs, exact);

  Json::Value root(Json::objectValue);
  root["program"] = "gaze-validate";
  root["settings"] = settingsJson(record.options);
  root["completed"] = record.stopReason.empty();
  if (!record.stopReason.empty()) {
    root["stoppedBy"] = record.stopReason;
  }
  root["exactSamples"] = figures.exact;
  root["rateAndAgeEstimated"] = !figures.exact;
  root["staleAfterMs"] = optionalNumber(figures.staleAfterMs);
  root["summary"] = figuresJson(figures.summary);

  Json::Value targets(Json::arrayValue);
  std::size_t next = 0;
  for (std::size_t i = 0; i < record.shown.size(); ++i) {
    const ShownTarget& shown = record.shown[i];
    Json::Value t(Json::objectValue);
    t["order"] = static_cast<Json::UInt64>(i + 1);
    t["yawDeg"] = shown.target.yawDeg;
    t["pitchDeg"] = shown.target.pitchDeg;
    t["direction"] = direction(shown.target.direction);
    t["shownMs"] = msSince(record.startNs, shown.shownNs);
    t["endMs"] = msSince(record.startNs, shown.endNs);
    t["measureFromMs"] = msSince(record.startNs, shown.measureFromNs);
    t["measureToMs"] = msSince(record.startNs, shown.measureToNs);
    t["headChecks"] = shown.headChecks;
    t["headLostChecks"] = shown.headLostChecks;
    if (i < figures.targets.size()) {
      t["figures"] = figuresJson(figures.targets[i]);
    }
    while (next < record.reads.size() && record.reads[next].readNs < shown.shownNs) {
      ++next;
    }
    std::size_t end = next;
    while (end < record.reads.size() && record.reads[end].readNs < shown.endNs) {
      ++end;
    }
    t["samples"] = samplesJson(record, verdicts, shown, next, end);
    next = end;
    targets.append(t);
  }
  root["targets"] = targets;

  Json::StreamWriterBuilder builder;
  builder["indentation"] = " ";
  builder["precision"] = 7;
  const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  return writeFileWhole(
      path,
      [&](std::ostream& out) {
        writer->write(root, &out);
        out << '\n';
      },
      errorText);
}
