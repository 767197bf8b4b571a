// Finding the unexpected calls of a trace, and reading trace files back into call records and
// wearer samples.
#include "tests/support/sim_trace_check.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>

namespace sim_test {

namespace {

// Checks recorded runtime calls for unexpected ones, and turns trace files, one JSON object per
// line, back into records. Both file readers go through readTraceLines, which reports a bad line
// as a test failure and carries on with the next. readTraceFile keeps every object as a call,
// wearer samples included, while readWearerSamples picks out the samples and insists that their
// values are present.
std::string unexpectedCallsText(const std::vector<sim::Call>& calls) {
  std::string text;
  for (const sim::Call& call : calls) {
    if (!call.unexpected) continue;
    text += text.empty() ? "unexpected calls to the stand-in runtime: " : ", ";
    text += call.method;
    // Whole milliseconds, rounded down for positive times: 1,999,999 ns prints as 1 ms.
    text += " at " + std::to_string(call.timeNs / 1'000'000) + " ms";
  }
  return text;
}

}  // namespace

void expectNoUnexpectedCalls(const std::vector<sim::Call>& calls) {
  const std::string text = unexpectedCallsText(calls);
  // One failure names all the unexpected calls, and the test continues after it.
  if (!text.empty()) ADD_FAILURE() << text;
}

namespace {

// Each line of a trace file that reads as a JSON object; a failure for each one that does not.
std::vector<Json::Value> readTraceLines(const std::string& path) {
  std::vector<Json::Value> lines;
  std::ifstream file(path, std::ios::binary);
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string line;
  while (std::getline(file, line)) {
    Json::Value value;
    std::string errors;
    // Valid JSON is not enough: an array such as [1] would parse, but the readers look fields up
    // by name. A blank line is a failure too.
    if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors) ||
        !value.isObject()) {
      ADD_FAILURE() << path << ": not a trace line: " << line;
      continue;
    }
    lines.push_back(std::move(value));
  }
  return lines;
}

// Accepts exactly three numbers. On false, out may already hold the first ones, so the caller must
// drop it.
bool readDirection(const Json::Value& list, vr::HmdVector3_t& out) {
  if (!list.isArray() || list.size() != 3) return false;
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    if (!list[i].isNumeric()) return false;
    out.v[i] = list[i].asFloat();
  }
  return true;
}

}  // namespace

std::vector<sim::Call> readTraceFile(const std::string& path) {
  std::vector<sim::Call> calls;
  for (const Json::Value& value : readTraceLines(path)) {
    sim::Call call;
    // A missing key reads as null, which converts to 0, an empty string or false; a record without
    // "unexpected" therefore counts as expected.
    call.timeNs = value["t"].asInt64();
    call.method = value["method"].asString();
    call.args = value["args"].asString();
    call.result = value["result"].asString();
    call.handle = value["handle"].asUInt64();
    call.unexpected = value["unexpected"].asBool();
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<sim::WearerSample> readWearerSamples(const std::string& path) {
  std::vector<sim::WearerSample> samples;
  for (const Json::Value& value : readTraceLines(path)) {
    if (value["method"].asString() != "WearerSample") continue;
    sim::WearerSample sample;
    // Types are checked before any conversion, because a missing value would otherwise pass for a
    // real 0 or false. The two directions are filled in here as part of the check.
    if (!value["t"].isInt64() || !value["sampleTimeNs"].isInt64() || !value["counter"].isUInt64() ||
        !value["valid"].isBool() || !readDirection(value["trueDirection"], sample.trueDirection) ||
        !readDirection(value["writtenDirection"], sample.writtenDirection)) {
      ADD_FAILURE() << path << ": a wearer sample without its values: " << value.toStyledString();
      // The incomplete sample is left out, so the result can be shorter than the number of samples
      // in the file.
      continue;
    }
    sample.timeNs = value["t"].asInt64();
    sample.sampleTimeNs = value["sampleTimeNs"].asInt64();
    sample.counter = value["counter"].asUInt64();
    sample.valid = value["valid"].asBool();
    samples.push_back(sample);
  }
  return samples;
}

}  // namespace sim_test
