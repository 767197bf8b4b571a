// Scenario JSON: a start state and timed steps, each a set of optional world changes. Unknown
// fields are refused so that a misspelt one cannot silently do nothing.
#include "sim/scenario.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "platform/units.h"
#include "sim/names.h"

namespace sim {

namespace {

// Held as a double so that fractions of a millisecond survive until the product is rounded: 2.5 ms
// becomes 2,500,000 ns rather than 2,000,000.
constexpr double kNsPerMs = static_cast<double>(platform::kNsPerMs);

// The largest values the two error enums can hold: their largest codes (34 and 2000) rounded up
// to all ones.
constexpr int kLargestOverlayError = 63;
// 2000 needs 11 bits, so the limit is 2^11 - 1; 34 needs 6 bits, which gives the 63 above.
// readCode's search by name also stops at these limits, so a header with larger codes needs them
// raised or the new names are reported as unknown.
constexpr int kLargestInitError = 2047;

// The wearer's limits. Its thread sleeps in whole milliseconds, so rates much above 1 kHz would
// not be kept; angles beyond a quarter turn would fold the pitch over; times up to a day.
constexpr double kLargestRateHz = 1000.0;
constexpr double kLargestAngleDeg = 90.0;
// 24 x 3600 x 1000. In nanoseconds that is 8.64e13, far inside a 64-bit integer and below 2^53, so
// the conversion in readMilliseconds can neither overflow nor lose whole milliseconds.
constexpr double kLargestMs = 86'400'000.0;

// Parse failures unwind to parseScenario as this, carrying the field's path.
struct ScenarioError {
  // Path and reason already joined; parseScenario hands it to its caller unchanged.
  std::string text;
};

// Being noreturn is what lets readers such as readCode and readMode end in a call to it without a
// return value. Paths grow as the readers nest, giving for example "steps[2].head.position[1]:
// expected a number".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw ScenarioError{where + ": " + what};
}

// A number in its shortest exact form for messages, so 1000.0 reads "1000" where std::to_string
// would give "1000.000000". The shortest form of a double fits well within 32 characters, and
// to_chars writes no terminator, hence the string built from the two ends.
std::string shortText(double value) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Must run before a reader calls isMember on the same value: JsonCpp's member lookups require an
// object, and the readers rely on this check for that.
void checkFields(const Json::Value& object, const std::string& where,
                 const std::set<std::string>& allowed) {
  if (!object.isObject()) fail(where, "expected an object");
  for (const std::string& name : object.getMemberNames()) {
    if (allowed.count(name) == 0) fail(where, "unknown field \"" + name + "\"");
  }
}

// Strict: 0, 1, "true" and null are refused. A field present as null is therefore an error, not
// the same as an absent one.
bool readBool(const Json::Value& v, const std::string& where) {
  if (!v.isBool()) fail(where, "expected true or false");
  return v.asBool();
}

// The type is tested before asDouble, which throws on a type it cannot convert, and parseScenario
// catches nothing but ScenarioError. The finite check lets callers compare ranges without thinking
// of NaN.
double readNumber(const Json::Value& v, const std::string& where) {
  if (!v.isNumeric() || !std::isfinite(v.asDouble())) fail(where, "expected a number");
  return v.asDouble();
}

float readFloat(const Json::Value& v, const std::string& where) {
  return static_cast<float>(readNumber(v, where));
}

// Does not go through readNumber, because a double holds whole numbers exactly only up to 2^53 and
// a 64-bit handle or seed needs each of its bits.
std::uint64_t readUnsigned(const Json::Value& v, const std::string& where) {
  if (!v.isUInt64()) fail(where, "expected a whole number not below 0");
  return v.asUInt64();
}

// A code by its symbolic name or its number; `nameOf` tells which numbers the header names.
// `largest` keeps numbers within what the enum can hold.
template <class Enum>
Enum readCode(const Json::Value& v, const std::string& where, const char* (*nameOf)(Enum),
              int largest) {
  // A number is taken even when nameOf has no name for it, so a scenario can inject codes the
  // header doesn't list.
  if (v.isInt()) {
    if (v.asInt() < 0 || v.asInt() > largest) fail(where, "number out of range");
    return static_cast<Enum>(v.asInt());
  }
  if (v.isString()) {
    const std::string text = v.asString();
    // There is no table from name to code, so the codes are tried in turn:
    // "VRInitError_Init_HmdNotFound" is found when the loop reaches 108. Gaps in the enum give a
    // null name and are skipped. At most 2048 comparisons, which is fine for something done once
    // per field while loading.
    for (int code = 0; code <= largest; ++code) {
      const char* name = nameOf(static_cast<Enum>(code));
      if (name != nullptr && text == name) return static_cast<Enum>(code);
    }
    fail(where, "unknown name \"" + text + "\"");
  }
  fail(where, "expected a name or a number");
}

// The size must be exactly 3, so a missing coordinate is reported and not taken as 0.
vr::HmdVector3_t readVector3(const Json::Value& v, const std::string& where) {
  if (!v.isArray() || v.size() != 3) fail(where, "expected [x, y, z]");
  vr::HmdVector3_t out{};
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    out.v[i] = readFloat(v[i], where + "[" + std::to_string(i) + "]");
  }
  return out;
}

// A matrix entry: a number within single precision, or "NaN", "Infinity" or "-Infinity", which
// JSON has no numbers for, so that a scenario can hand the program a broken pose.
float readMatrixEntry(const Json::Value& v, const std::string& where) {
  // Strings are handled first, since readNumber refuses both text and non-finite values. The
  // spelling is exact: "nan" or "inf" is an error.
  if (v.isString()) {
    const std::string text = v.asString();
    if (text == "NaN") return std::numeric_limits<float>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<float>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<float>::infinity();
    fail(where, "expected a number, \"NaN\", \"Infinity\" or \"-Infinity\"");
  }
  const double value = readNumber(v, where);
  // Converting a finite double beyond the float range is undefined, so it is stopped here: 3e38
  // passes, 1e39 does not. An infinity has to be asked for by name.
  if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
    fail(where, "beyond single precision");
  }
  return static_cast<float>(value);
}

// Rows come first, as in HmdMatrix34_t, with the translation in the fourth column. Only the shape
// and the entries are checked, not whether the left 3x3 part is a rotation, so a deliberately
// skewed pose goes through.
vr::HmdMatrix34_t readMatrix(const Json::Value& v, const std::string& where) {
  if (!v.isArray() || v.size() != 3) fail(where, "expected three rows of four numbers");
  vr::HmdMatrix34_t out{};
  for (Json::ArrayIndex r = 0; r < 3; ++r) {
    const Json::Value& row = v[r];
    const std::string rowWhere = where + "[" + std::to_string(r) + "]";
    if (!row.isArray() || row.size() != 4) fail(rowWhere, "expected four numbers");
    for (Json::ArrayIndex c = 0; c < 4; ++c) {
      out.m[r][c] = readMatrixEntry(row[c], rowWhere + "[" + std::to_string(c) + "]");
    }
  }
  return out;
}

// A value that is not a string and an unknown word both fall through to the same message at the
// end. A new mode needs its word here and in that message.
HeadMode readMode(const Json::Value& v, const std::string& where) {
  if (v.isString()) {
    const std::string text = v.asString();
    if (text == "fixed") return HeadMode::kFixed;
    if (text == "pitchSweep") return HeadMode::kPitchSweep;
    if (text == "yawTurn") return HeadMode::kYawTurn;
    if (text == "matrix") return HeadMode::kMatrix;
  }
  fail(where, "expected \"fixed\", \"pitchSweep\", \"yawTurn\" or \"matrix\"");
}

// Starts from a fresh HeadMotion, so fields left out take its defaults, not values from an earlier
// step: a step that turns the head but should keep its position must repeat the position.
HeadMotion readHead(const Json::Value& v, const std::string& where) {
  checkFields(v, where,
              {"mode", "position", "yawDeg", "pitchDeg", "pitchToDeg", "periodSeconds",
               "yawDegPerSecond", "matrix"});
  HeadMotion head;
  if (v.isMember("mode")) head.mode = readMode(v["mode"], where + ".mode");
  if (v.isMember("position")) head.positionMeters = readVector3(v["position"], where + ".position");
  if (v.isMember("yawDeg")) head.yawDeg = readFloat(v["yawDeg"], where + ".yawDeg");
  if (v.isMember("pitchDeg")) head.pitchDeg = readFloat(v["pitchDeg"], where + ".pitchDeg");
  if (v.isMember("pitchToDeg")) head.pitchToDeg = readFloat(v["pitchToDeg"], where + ".pitchToDeg");
  if (v.isMember("periodSeconds")) {
    head.periodSeconds = readFloat(v["periodSeconds"], where + ".periodSeconds");
    // Tested after narrowing to float, so a tiny positive number that becomes 0 in single
    // precision is refused as well.
    if (!(head.periodSeconds > 0.0f)) fail(where + ".periodSeconds", "must be above 0");
  }
  if (v.isMember("yawDegPerSecond")) {
    head.yawDegPerSecond = readFloat(v["yawDegPerSecond"], where + ".yawDegPerSecond");
  }
  // The mode and the matrix must come together. Checking both directions means that a matrix given
  // without its mode is reported instead of being ignored. The other motion fields are accepted in
  // any mode.
  if (head.mode == HeadMode::kMatrix) {
    if (!v.isMember("matrix")) fail(where, "mode \"matrix\" needs \"matrix\"");
    head.matrix = readMatrix(v["matrix"], where + ".matrix");
  } else if (v.isMember("matrix")) {
    fail(where + ".matrix", "only with mode \"matrix\"");
  }
  return head;
}

// Each field is optional, and one left out keeps OverlayFault's default, so even an empty object
// is accepted.
OverlayFault readRefusal(const Json::Value& v, const std::string& where) {
  checkFields(v, where, {"method", "error", "key", "handle", "fromMs"});
  OverlayFault fault;
  if (v.isMember("method")) {
    if (!v["method"].isString()) fail(where + ".method", "expected a method name or \"*\"");
    fault.method = v["method"].asString();
  }
  if (v.isMember("error")) {
    // Overlay codes have their own name function and limit; mixing them up with those for init
    // errors would accept numbers this enum cannot hold.
    fault.error = readCode(v["error"], where + ".error", &overlayErrorName, kLargestOverlayError);
  }
  if (v.isMember("key")) {
    if (!v["key"].isString()) fail(where + ".key", "expected a text");
    fault.key = v["key"].asString();
  }
  if (v.isMember("handle")) fault.handle = readUnsigned(v["handle"], where + ".handle");
  if (v.isMember("fromMs")) {
    // Rounded to the nearest nanosecond after scaling, so 0.5 ms gives 500,000 ns. Unlike
    // readMilliseconds, this sets no bounds of its own.
    fault.fromNs = std::llround(readNumber(v["fromMs"], where + ".fromMs") * kNsPerMs);
  }
  return fault;
}

// Shared by the start state and the steps. It assigns only the fields that are present and leaves
// the rest of `change` as it was. It does not look for unknown fields, because a step also allows
// "atMs"; the caller must run checkFields first with the right set.
void readChange(const Json::Value& v, const std::string& where, WorldChange& change) {
  if (v.isMember("head")) change.head = readHead(v["head"], where + ".head");
  if (v.isMember("poseValid")) change.poseValid = readBool(v["poseValid"], where + ".poseValid");
  if (v.isMember("dashboard"))
    change.dashboardOpen = readBool(v["dashboard"], where + ".dashboard");
  if (v.isMember("headsetConnected")) {
    change.headsetConnected = readBool(v["headsetConnected"], where + ".headsetConnected");
  }
  if (v.isMember("initError")) {
    change.initError =
        readCode(v["initError"], where + ".initError", &initErrorName, kLargestInitError);
  }
  if (v.isMember("offerSystem")) {
    change.offerSystem = readBool(v["offerSystem"], where + ".offerSystem");
  }
  if (v.isMember("handOutSystem")) {
    change.handOutSystem = readBool(v["handOutSystem"], where + ".handOutSystem");
  }
  if (v.isMember("handOutOverlay")) {
    change.handOutOverlay = readBool(v["handOutOverlay"], where + ".handOutOverlay");
  }
  if (v.isMember("clearRefusals")) {
    change.clearOverlayFaults = readBool(v["clearRefusals"], where + ".clearRefusals");
  }
  if (v.isMember("refuse")) {
    const Json::Value& list = v["refuse"];
    if (!list.isArray()) fail(where + ".refuse", "expected a list");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      // Appended in the order written, with the index in the path so that a bad entry in a long
      // list can be found.
      change.overlayFaults.push_back(
          readRefusal(list[i], where + ".refuse[" + std::to_string(i) + "]"));
    }
  }
  if (v.isMember("events")) {
    const Json::Value& list = v["events"];
    if (!list.isArray()) fail(where + ".events", "expected a list of event type numbers");
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      const std::string at = where + ".events[" + std::to_string(i) + "]";
      // Any 32-bit unsigned number is taken, known event type or not; negative numbers, fractions
      // and text are refused.
      if (!list[i].isUInt()) fail(at, "expected an event type number, e.g. 700 to quit");
      change.events.push_back(list[i].asUInt());
    }
  }
}

// A number within [low, high].
double readWithin(const Json::Value& v, const std::string& where, double low, double high) {
  const double value = readNumber(v, where);
  // Both ends are allowed. Plain comparisons are enough because readNumber has already refused
  // NaN, which would pass both of them.
  if (value < low || value > high) {
    fail(where, "must be from " + shortText(low) + " to " + shortText(high));
  }
  return value;
}

// An angle's horizontal and vertical parts, [horizontal, vertical], each within the largest angle.
void readAnglePair(const Json::Value& v, const std::string& where, double& horizontalDeg,
                   double& verticalDeg) {
  if (!v.isArray() || v.size() != 2) {
    fail(where, "expected [horizontal, vertical]");
  }
  // The first part is stored before the second is checked. That is harmless, as a failure unwinds
  // past the settings being filled and they are dropped.
  horizontalDeg = readWithin(v[0], where + "[0]", -kLargestAngleDeg, kLargestAngleDeg);
  verticalDeg = readWithin(v[1], where + "[1]", -kLargestAngleDeg, kLargestAngleDeg);
}

// Zero is a valid time. The upper bound applies before scaling, which keeps the argument of
// llround in range.
std::int64_t readMilliseconds(const Json::Value& v, const std::string& where) {
  return std::llround(readWithin(v, where, 0.0, kLargestMs) * kNsPerMs);
}

// "rateHz" is the one required field; the others keep the defaults of WearerSettings when absent.
WearerSettings readWearer(const Json::Value& v, const std::string& where) {
  checkFields(v, where,
              {"rateHz", "biasDeg", "gain", "shift", "oscTo", "noiseDeg", "lossShare", "saccadeMs",
               "latencyMs", "mark", "seed", "stopAtMs"});
  WearerSettings wearer;
  if (!v.isMember("rateHz")) fail(where, "missing \"rateHz\"");
  wearer.rateHz = readNumber(v["rateHz"], where + ".rateHz");
  // Not readWithin, since the lower end is excluded: 0 Hz is refused while 0.5 and 1000 are
  // accepted.
  if (!(wearer.rateHz > 0.0 && wearer.rateHz <= kLargestRateHz)) {
    fail(where + ".rateHz", "must be above 0 and at most " + shortText(kLargestRateHz));
  }
  if (v.isMember("biasDeg")) {
    readAnglePair(v["biasDeg"], where + ".biasDeg", wearer.biasHorizontalDeg,
                  wearer.biasVerticalDeg);
  }
  if (v.isMember("gain")) {
    const Json::Value& gain = v["gain"];
    // The order matters: each level is confirmed to be an array of two before it is indexed, and
    // the test stops at the first mismatch.
    if (!gain.isArray() || gain.size() != 2 || !gain[0].isArray() || gain[0].size() != 2 ||
        !gain[1].isArray() || gain[1].size() != 2) {
      fail(where + ".gain",
           "expected [[yaw from yaw, yaw from pitch], [pitch from yaw, pitch from pitch]]");
    }
    for (Json::ArrayIndex r = 0; r < 2; ++r) {
      for (Json::ArrayIndex c = 0; c < 2; ++c) {
        // The row is the resulting angle and the column the one it comes from, so gain[0][1] is
        // how much pitch leaks into yaw.
        wearer.gain[r][c] = readWithin(
            gain[r][c], where + ".gain[" + std::to_string(r) + "][" + std::to_string(c) + "]", -2.0,
            2.0);
      }
    }
  }
  if (v.isMember("shift")) {
    const Json::Value& shift = v["shift"];
    checkFields(shift, where + ".shift", {"atMs", "deg"});
    // Both parts are required, so neither a shift without a time nor a time without a shift is
    // filled in with a default.
    if (!shift.isMember("atMs") || !shift.isMember("deg")) {
      fail(where + ".shift", "expected {\"atMs\": time, \"deg\": [horizontal, vertical]}");
    }
    wearer.shiftAtNs = readMilliseconds(shift["atMs"], where + ".shift.atMs");
    readAnglePair(shift["deg"], where + ".shift.deg", wearer.shiftHorizontalDeg,
                  wearer.shiftVerticalDeg);
  }
  if (v.isMember("oscTo")) {
    const Json::Value& to = v["oscTo"];
    // Anything but a string becomes empty text, which has no colon and so ends in the same message
    // as a malformed address.
    const std::string text = to.isString() ? to.asString() : std::string();
    // The last colon separates the port, so a host may contain colons itself: "a:b:9000" gives
    // host "a:b" and port 9000.
    const std::size_t colon = text.rfind(':');
    unsigned port = 0;
    const char* end = text.data() + text.size();
    // The missing colon is tested first, because colon + 1 would otherwise wrap to 0. The pointer
    // from from_chars must reach the end, which refuses "host:90x". The zero test also covers
    // "host:" and numbers too large for unsigned: in both, from_chars stops at the end but leaves
    // port at its initial 0.
    if (colon == std::string::npos || colon == 0 ||
        std::from_chars(text.data() + colon + 1, end, port).ptr != end || port == 0 ||
        port > 65535) {
      fail(where + ".oscTo", "expected \"HOST:PORT\"");
    }
    wearer.oscHost = text.substr(0, colon);
    // The cast cannot cut anything off, as port is known to be from 1 to 65535.
    wearer.oscPort = static_cast<std::uint16_t>(port);
  }
  if (v.isMember("noiseDeg")) {
    wearer.noiseDeg = readWithin(v["noiseDeg"], where + ".noiseDeg", 0.0, kLargestAngleDeg);
  }
  if (v.isMember("lossShare")) {
    // A fraction, not a percentage: 0.25 is a quarter, and 25 is refused.
    wearer.lossShare = readWithin(v["lossShare"], where + ".lossShare", 0.0, 1.0);
  }
  if (v.isMember("saccadeMs"))
    wearer.saccadeNs = readMilliseconds(v["saccadeMs"], where + ".saccadeMs");
  if (v.isMember("latencyMs"))
    wearer.latencyNs = readMilliseconds(v["latencyMs"], where + ".latencyMs");
  if (v.isMember("mark")) wearer.mark = readBool(v["mark"], where + ".mark");
  if (v.isMember("seed")) wearer.seed = readUnsigned(v["seed"], where + ".seed");
  if (v.isMember("stopAtMs"))
    wearer.stopAtNs = readMilliseconds(v["stopAtMs"], where + ".stopAtMs");
  return wearer;
}

// Must match the fields readChange looks for. A field added only there is refused as unknown; one
// added only here is accepted and does nothing.
const std::set<std::string> kChangeFields = {
    "head",          "poseValid",   "dashboard",     "headsetConnected",
    "initError",     "offerSystem", "handOutSystem", "handOutOverlay",
    "clearRefusals", "refuse",      "events"};

}  // namespace

// On success `out` is replaced and `error` is left alone; on failure it is the other way round, so
// a caller's earlier scenario survives a bad file.
bool parseScenario(const char* jsonText, Scenario& out, std::string& error) {
  if (jsonText == nullptr) {
    error = "no scenario text";
    return false;
  }
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // By default JsonCpp lets a later duplicate silently replace the earlier value, which would hide
  // a mistake just as a misspelt field would.
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string parseErrors;
  const char* end = jsonText + std::char_traits<char>::length(jsonText);
  if (!reader->parse(jsonText, end, &root, &parseErrors)) {
    // The reader ends its messages with a line break, which is trimmed so that the text can be
    // placed in a line of output.
    error = "not valid JSON: " + parseErrors;
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    return false;
  }
  try {
    checkFields(root, "scenario", {"start", "steps", "wearer"});
    // Filled locally and moved to `out` at the very end, so an exception halfway leaves no partly
    // read scenario behind.
    Scenario scenario;
    if (root.isMember("start")) {
      checkFields(root["start"], "start", kChangeFields);
      readChange(root["start"], "start", scenario.start);
    }
    if (root.isMember("steps")) {
      const Json::Value& steps = root["steps"];
      if (!steps.isArray()) fail("steps", "expected a list");
      for (Json::ArrayIndex i = 0; i < steps.size(); ++i) {
        const std::string where = "steps[" + std::to_string(i) + "]";
        // A copy per step, because "atMs" is allowed here but must stay an unknown field in
        // "start".
        std::set<std::string> allowed = kChangeFields;
        allowed.insert("atMs");
        checkFields(steps[i], where, allowed);
        if (!steps[i].isMember("atMs")) fail(where, "missing \"atMs\"");
        const double atMs = readNumber(steps[i]["atMs"], where + ".atMs");
        if (atMs < 0.0) fail(where + ".atMs", "must not be below 0");
        TimedChange step;
        step.atNs = std::llround(atMs * kNsPerMs);
        readChange(steps[i], where, step.change);
        scenario.steps.push_back(std::move(step));
      }
    }
    if (root.isMember("wearer")) scenario.wearer = readWearer(root["wearer"], "wearer");
    // Sorted after reading, so error paths keep the positions in the file. The sort is stable:
    // steps at 200, 100 and 100 ms become the two at 100 in their written order, then the one at
    // 200, and later entries for the same moment stay later.
    std::stable_sort(scenario.steps.begin(), scenario.steps.end(),
                     [](const TimedChange& a, const TimedChange& b) { return a.atNs < b.atNs; });
    out = std::move(scenario);
    return true;
  } catch (const ScenarioError& e) {
    error = e.text;
    return false;
  }
}

}  // namespace sim
