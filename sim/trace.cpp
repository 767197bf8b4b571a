// The call record and the argument texts it is made of.
#include "sim/trace.h"

#include <json/json.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>

#include "sim/names.h"

namespace sim {

namespace {

// The shortest text that reads back as the same value.
template <class Number>
std::string shortest(Number value) {
  // std::to_chars without a precision picks the fewest digits that round-trip, and 64 characters
  // leave ample room for a double. It writes no terminator, so the string is built from the two
  // ends.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// The application's thread and the wearer's record at once.
std::mutex& traceMutex() {
  // Created on first use, which C++ makes thread-safe. One mutex serves every SimState, so records
  // from separate states also wait for each other.
  static std::mutex mutex;
  return mutex;
}

Json::Value jsonVector(const vr::HmdVector3_t& v) {
  Json::Value out(Json::arrayValue);
  // Widening to double is exact but shows more digits than the argument text: 0.1f is "0.1" in
  // args and about 0.10000000149 here. Compare with a tolerance or as floats.
  for (float component : v.v) out.append(static_cast<double>(component));
  return out;
}

// A wearer sample's line also holds its values as JSON numbers, for a test to read.
void writeJsonLine(std::FILE* file, const Call& call, const WearerSample* sample = nullptr) {
  Json::Value line(Json::objectValue);
  line["t"] = Json::Int64(call.timeNs);
  line["method"] = call.method;
  line["args"] = call.args;
  line["result"] = call.result;
  line["handle"] = Json::UInt64(call.handle);
  line["unexpected"] = call.unexpected;
  if (sample != nullptr) {
    line["sampleTimeNs"] = Json::Int64(sample->sampleTimeNs);
    line["counter"] = Json::UInt64(sample->counter);
    line["trueDirection"] = jsonVector(sample->trueDirection);
    line["writtenDirection"] = jsonVector(sample->writtenDirection);
    line["valid"] = sample->valid;
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  const std::string text = Json::writeString(builder, line);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fputc('\n', file);
  // Flushed at once: a run may end without Cleanup, by the quit path or a crash.
  std::fflush(file);
}

}  // namespace

bool recording(const SimState& state) {
  // quiet wins over both destinations, so an open file receives nothing while it is set.
  return !state.quiet && (state.memoryTrace || state.traceFile != nullptr);
}

void recordCall(SimState& state, const char* method, vr::VROverlayHandle_t handle, std::string args,
                std::string result, bool unexpected) {
  if (!recording(state)) return;
  // The time is taken before the lock, so two threads can add their records in the opposite order
  // to their times.
  Call call{simNowNs(state), method, std::move(args), std::move(result), handle, unexpected};
  std::lock_guard lock(traceMutex());
  if (state.traceFile != nullptr) writeJsonLine(state.traceFile, call);
  // Moving the call empties its strings, so this must come after the file line is written.
  if (state.memoryTrace) state.trace.push_back(std::move(call));
}

void recordWearerSample(SimState& state, const WearerSample& sample) {
  if (!recording(state)) return;
  // The time is the slot the sample was due in, not the moment of recording, so a sample written
  // late carries an earlier time than calls already recorded. sampleTimeNs goes through
  // std::to_string because argText has no overload for signed 64-bit integers and the call would
  // be ambiguous.
  Call call{sample.timeNs,
            "WearerSample",
            argText(sample.counter) + ", " + std::to_string(sample.sampleTimeNs) + ", " +
                argText(sample.trueDirection) + ", " + argText(sample.writtenDirection) + ", " +
                argText(sample.valid),
            "",
            0,
            false};
  std::lock_guard lock(traceMutex());
  if (state.traceFile != nullptr) writeJsonLine(state.traceFile, call, &sample);
  // Both lists grow under the same lock, so the nth "WearerSample" call added here belongs to the
  // nth sample added.
  if (state.memoryTrace) {
    state.trace.push_back(std::move(call));
    state.wearerSamples.push_back(sample);
  }
}

bool openTraceFile(SimState& state, const char* path) {
  std::FILE* file = std::fopen(path, "ab");
  // Checked before the old file is closed, so a failed open leaves the current recording as it
  // was.
  if (file == nullptr) return false;
  if (state.traceFile != nullptr) std::fclose(state.traceFile);
  state.traceFile = file;
  // From here records go to the file only; the in-memory lists keep what they hold but stop
  // growing.
  state.memoryTrace = false;
  return true;
}

std::string argText(const char* text) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative, pass for control characters
    // and get escaped; they are copied unchanged.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string argText(bool value) { return value ? "true" : "false"; }
// Formatted as a float, not widened first, so 0.1f reads "0.1".
std::string argText(float value) { return shortest(value); }
std::string argText(double value) { return shortest(value); }
std::string argText(std::uint32_t value) { return std::to_string(value); }
std::string argText(std::int32_t value) { return std::to_string(value); }
std::string argText(std::uint64_t value) { return std::to_string(value); }

std::string argText(vr::ETrackingUniverseOrigin origin) {
  // A value without a name is shown as its number, which also keeps a null pointer out of
  // std::string. The error and flag overloads below do the same.
  const char* name = universeName(origin);
  return name != nullptr ? name : std::to_string(static_cast<int>(origin));
}

std::string argText(vr::EVROverlayError error) {
  const char* name = overlayErrorName(error);
  return name != nullptr ? name : std::to_string(static_cast<int>(error));
}

std::string argText(vr::VROverlayFlags flag) {
  const char* name = overlayFlagName(flag);
  // Unsigned, so a flag in the top bit reads 2147483648 and not a negative number.
  return name != nullptr ? name : std::to_string(static_cast<std::uint32_t>(flag));
}

std::string argText(vr::EVRInitError error) {
  const char* name = initErrorName(error);
  return name != nullptr ? name : std::to_string(static_cast<int>(error));
}

std::string argText(vr::EVRApplicationError error) {
  const char* name = applicationErrorName(error);
  return name != nullptr ? name : std::to_string(static_cast<int>(error));
}

std::string argText(vr::EVRApplicationType type) {
  switch (type) {
    case vr::VRApplication_Other:
      return "VRApplication_Other";
    case vr::VRApplication_Scene:
      return "VRApplication_Scene";
    case vr::VRApplication_Overlay:
      return "VRApplication_Overlay";
    case vr::VRApplication_Background:
      return "VRApplication_Background";
    case vr::VRApplication_Utility:
      return "VRApplication_Utility";
    default:
      return std::to_string(static_cast<int>(type));
  }
}

// Without this overload a matrix pointer would convert to bool and be recorded as "true".
std::string argText(const vr::HmdMatrix34_t* m) { return m != nullptr ? argText(*m) : "null"; }

std::string argText(const vr::HmdVector3_t& v) {
  return "[" + argText(v.v[0]) + ", " + argText(v.v[1]) + ", " + argText(v.v[2]) + "]";
}

std::string argText(const vr::HmdMatrix34_t& m) {
  std::string out = "[";
  // Row by row, with the translation last in each row: the identity gives [[1, 0, 0, 0], [0, 1, 0,
  // 0], [0, 0, 1, 0]].
  for (int r = 0; r < 3; ++r) {
    out += r == 0 ? "[" : ", [";
    for (int c = 0; c < 4; ++c) {
      if (c > 0) out += ", ";
      out += argText(m.m[r][c]);
    }
    out += "]";
  }
  return out + "]";
}

}  // namespace sim
