// Finding the unexpected calls of a trace, and reading trace files back into call records.
#include "sim_trace_check.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>

namespace sim_test {

namespace {

std::string unexpectedCallsText(const std::vector<sim::Call>& calls) {
  std::string text;
  for (const sim::Call& call : calls) {
    if (!call.unexpected) continue;
    text += text.empty() ? "unexpected calls to the stand-in runtime: " : ", ";
    text += call.method;
    text += " at " + std::to_string(call.timeNs / 1'000'000) + " ms";
  }
  return text;
}

}  // namespace

void expectNoUnexpectedCalls(const std::vector<sim::Call>& calls) {
  const std::string text = unexpectedCallsText(calls);
  if (!text.empty()) ADD_FAILURE() << text;
}

std::vector<sim::Call> readTraceFile(const std::string& path) {
  std::vector<sim::Call> calls;
  std::ifstream file(path, std::ios::binary);
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string line;
  while (std::getline(file, line)) {
    Json::Value value;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors) ||
        !value.isObject()) {
      ADD_FAILURE() << path << ": not a trace line: " << line;
      continue;
    }
    sim::Call call;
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

}  // namespace sim_test
