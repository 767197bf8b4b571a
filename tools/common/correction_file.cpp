// The correction file as JSON (jsoncpp), its whole-file write, and the producers' watch of it.
#include "tools/common/correction_file.h"

#include <json/json.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "core/output_lines.h"
#include "platform/file_path.h"

namespace {

// A correction file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kLargestFileBytes = 64 * 1024;

// Indexed by CorrectionModel's values, so the order must follow the enum: kOffset is 0 and
// "offset". The parser searches the same list to turn a name back into a value, with its own bound
// of 3; a new model needs the enum, this list and that bound changed together.
constexpr const char* kModelNames[] = {"offset", "affine", "quadratic"};

Json::Value numbers(const double (&values)[GAZE_CORRECTION_TERMS]) {
  Json::Value list(Json::arrayValue);
  for (const double v : values) {
    list.append(v);
  }
  return list;
}

Json::Value range(double low, double high) {
  Json::Value list(Json::arrayValue);
  list.append(low);
  list.append(high);
  return list;
}

// A figure that was not measured is written as null, not left out. optionalAt turns null back into
// none, so such a value survives a write and a read.
Json::Value optionalNumber(const std::optional<double>& value) {
  return value ? Json::Value(*value) : Json::Value(Json::nullValue);
}

// The reasons a parse fails unwind as this.
struct Refusal {
  // parseCorrectionFile catches it and hands this text on as its errorText.
  std::string text;
};

// An absent key arrives here as JSON null, which is not numeric, so it is refused like a wrong
// type. The type test has to come first: asDouble throws the library's own exception on a value it
// cannot convert, such as an object, and the parser catches Refusal only.
double finiteAt(const Json::Value& v, const std::string& where) {
  if (!v.isNumeric() || !std::isfinite(v.asDouble())) {
    throw Refusal{where + " is not a finite number"};
  }
  return v.asDouble();
}

// A bad element throws with the earlier ones already stored in `out`. The caller therefore passes
// the terms of a local CorrectionFile, which is copied out only once everything was read.
void readTerms(const Json::Value& v, const char* name, double (&out)[GAZE_CORRECTION_TERMS]) {
  if (!v.isArray() || v.size() != GAZE_CORRECTION_TERMS) {
    throw Refusal{std::string("\"") + name + "\" is not a list of 6 numbers"};
  }
  for (Json::ArrayIndex i = 0; i < GAZE_CORRECTION_TERMS; ++i) {
    out[i] = finiteAt(v[i], std::string(name) + "[" + std::to_string(i) + "]");
  }
}

void readRange(const Json::Value& v, const char* name, double& low, double& high) {
  if (!v.isArray() || v.size() != 2) {
    throw Refusal{std::string("\"clampDeg.") + name + "\" is not [min, max]"};
  }
  low = finiteAt(v[0], std::string("clampDeg.") + name + "[0]");
  high = finiteAt(v[1], std::string("clampDeg.") + name + "[1]");
  // Both ends are finite by now. [-30, 30] passes and so does [5, 5], a range of one value; [10,
  // -10] fails the order and [-100, 20] the lower bound.
  if (!(low <= high) || low < -90.0 || high > 90.0) {
    throw Refusal{std::string("\"clampDeg.") + name + "\" is not a range within -90..90"};
  }
}

// An absent key and a null both give none, but a value of another type still refuses the whole
// file through finiteAt.
std::optional<double> optionalAt(const Json::Value& v, const std::string& where) {
  return v.isNull() ? std::nullopt : std::optional<double>(finiteAt(v, where));
}

// A wrong type reads as empty text and not as a refusal, which suits the fields that only describe
// the correction. For "model" the empty text matches no known name, so the file is refused there.
std::string stringAt(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

}  // namespace

// The view points at a string literal, so it stays valid for the whole run. The value is not
// range-checked: it must be one of the enum's.
std::string_view correctionModelName(CorrectionModel model) {
  return kModelNames[static_cast<int>(model)];
}

std::string correctionFileText(const CorrectionFile& file) {
  Json::Value root(Json::objectValue);
  root["program"] = "gaze-validate";
  root["kind"] = "gaze correction";
  root["version"] = kCorrectionFileVersion;
  root["model"] = std::string(correctionModelName(file.model));
  // Written for people who open the file; the parser reads neither this entry nor "program".
  root["terms"] = "corrected = sum c[i] * t[i], t = 1, yaw, pitch, yaw^2, yaw*pitch, pitch^2 (deg)";
  root["yaw"] = numbers(file.terms.yaw);
  root["pitch"] = numbers(file.terms.pitch);
  Json::Value clamp(Json::objectValue);
  clamp["yaw"] = range(file.terms.yawMinDeg, file.terms.yawMaxDeg);
  clamp["pitch"] = range(file.terms.pitchMinDeg, file.terms.pitchMaxDeg);
  root["clampDeg"] = clamp;
  root["grid"] = file.grid;
  root["extentDeg"] = file.extentDeg;
  root["targetsUsed"] = static_cast<Json::UInt64>(file.targetsUsed);
  root["targetsLeftOut"] = static_cast<Json::UInt64>(file.targetsLeftOut);
  Json::Value source(Json::objectValue);
  source["kind"] = file.sourceKind;
  // The prefix exists in the file only: the parser strips it, so sourceChecksum holds the bare
  // digits in memory.
  source["checksum"] = "fnv1a64:" + file.sourceChecksum;
  if (!file.sourcePath.empty()) {
    source["path"] = file.sourcePath;
  }
  root["source"] = source;
  root["created"] = file.created;
  root["accuracyBeforeDeg"] = optionalNumber(file.accuracyBeforeDeg);
  root["accuracyFittedDeg"] = optionalNumber(file.accuracyFittedDeg);
  root["accuracyLeaveOneOutDeg"] = optionalNumber(file.accuracyLeaveOneOutDeg);
  if (!file.recentered.empty()) {
    Json::Value recenter(Json::objectValue);
    recenter["at"] = file.recentered;
    // Here range() carries a yaw and pitch pair, not a low and a high end, so the first number may
    // be the larger.
    recenter["addedDeg"] = range(file.recenterYawDeg, file.recenterPitchDeg);
    root["recentered"] = recenter;
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = " ";
  // Ten significant digits: a term of 1.23456789876 is written as 1.234567899, so terms read back
  // can differ slightly from those in memory.
  builder["precision"] = 10;
  return Json::writeString(builder, root) + "\n";
}

// Works on a local CorrectionFile and assigns `out` as the last step, so a refused text leaves the
// caller's correction as it was. What steers the correction (model, terms, clamp) must be present
// and valid; the descriptive fields mostly fall back to defaults.
bool parseCorrectionFile(std::string_view text, CorrectionFile& out, std::string& errorText) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // A key given twice, such as two "yaw" lists, fails the parse instead of one silently winning.
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string parseErrors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &parseErrors)) {
    errorText = "not JSON";
    return false;
  }
  try {
    // The object test guards every lookup by name below, since indexing an array or a number by
    // name is an error in jsoncpp.
    if (!root.isObject() || root["kind"] != "gaze correction") {
      throw Refusal{"not a gaze correction file"};
    }
    // The comparison covers type as well as value, so the text "1" is refused just as the number 2
    // is. The message quotes at most 20 characters of what was found.
    if (root["version"] != kCorrectionFileVersion) {
      throw Refusal{"version " + root["version"].toStyledString().substr(0, 20) +
                    ", this program reads version " + std::to_string(kCorrectionFileVersion)};
    }
    CorrectionFile file;
    const std::string model = stringAt(root["model"]);
    bool known = false;
    for (int i = 0; i < 3; ++i) {
      if (model == kModelNames[i]) {
        file.model = static_cast<CorrectionModel>(i);
        known = true;
      }
    }
    if (!known) {
      throw Refusal{"unknown model \"" + model + "\""};
    }
    readTerms(root["yaw"], "yaw", file.terms.yaw);
    readTerms(root["pitch"], "pitch", file.terms.pitch);
    const Json::Value& clamp = root["clampDeg"];
    if (!clamp.isObject()) {
      throw Refusal{"\"clampDeg\" is missing"};
    }
    readRange(clamp["yaw"], "yaw", file.terms.yawMinDeg, file.terms.yawMaxDeg);
    readRange(clamp["pitch"], "pitch", file.terms.pitchMinDeg, file.terms.pitchMaxDeg);
    // These four only describe the fit, so a missing or mistyped one becomes 0: a "grid" of "3" in
    // quotes reads as 0, and so does a "targetsUsed" of -1.
    file.grid = root["grid"].isInt() ? root["grid"].asInt() : 0;
    file.extentDeg = root["extentDeg"].isNumeric() ? root["extentDeg"].asDouble() : 0.0;
    file.targetsUsed = root["targetsUsed"].isUInt64() ? root["targetsUsed"].asUInt64() : 0;
    file.targetsLeftOut = root["targetsLeftOut"].isUInt64() ? root["targetsLeftOut"].asUInt64() : 0;
    const Json::Value& source = root["source"];
    if (source.isObject()) {
      file.sourceKind = stringAt(source["kind"]);
      file.sourceChecksum = stringAt(source["checksum"]);
      // rfind from position 0 tests the start of the text only; 8 is the length of "fnv1a64:".
      if (file.sourceChecksum.rfind("fnv1a64:", 0) == 0) {
        file.sourceChecksum.erase(0, 8);
      }
      file.sourcePath = stringAt(source["path"]);
    }
    file.created = stringAt(root["created"]);
    file.accuracyBeforeDeg = optionalAt(root["accuracyBeforeDeg"], "accuracyBeforeDeg");
    file.accuracyFittedDeg = optionalAt(root["accuracyFittedDeg"], "accuracyFittedDeg");
    file.accuracyLeaveOneOutDeg =
        optionalAt(root["accuracyLeaveOneOutDeg"], "accuracyLeaveOneOutDeg");
    const Json::Value& recenter = root["recentered"];
    if (recenter.isObject()) {
      file.recentered = stringAt(recenter["at"]);
      const Json::Value& added = recenter["addedDeg"];
      // Without a proper pair the added angles stay 0 while the recenter's time is kept; a pair
      // holding something other than finite numbers refuses the file.
      if (added.isArray() && added.size() == 2) {
        file.recenterYawDeg = finiteAt(added[0], "recentered.addedDeg[0]");
        file.recenterPitchDeg = finiteAt(added[1], "recentered.addedDeg[1]");
      }
    }
    out = file;
    return true;
  } catch (const Refusal& refusal) {
    errorText = refusal.text;
    return false;
  }
}

CorrectionRead readCorrectionFile(const std::string& path, CorrectionFile& out,
                                  std::string& errorText) {
  std::string text;
  // Asks for one byte more than the limit, so that an oversized file shows by its length without
  // being read whole: 65536 bytes pass, 65537 are refused below. For kNotRegular, errorText comes
  // back naming what is there and is built into the sentence.
  switch (platform::readFileStart(path.c_str(), kLargestFileBytes + 1, text, errorText)) {
    case platform::FileReadStatus::kRead:
      break;
    case platform::FileReadStatus::kAbsent:
      errorText = "no such file";
      return CorrectionRead::kAbsent;
    case platform::FileReadStatus::kNotRegular:
      errorText = "it is " + errorText + ", not a file";
      return CorrectionRead::kBad;
    case platform::FileReadStatus::kError:
      return CorrectionRead::kBad;
  }
  if (text.size() > kLargestFileBytes) {
    errorText = "larger than a correction file can be";
    return CorrectionRead::kBad;
  }
  return parseCorrectionFile(text, out, errorText) ? CorrectionRead::kRead : CorrectionRead::kBad;
}

bool writeCorrectionFile(const std::string& path, const CorrectionFile& file,
                         std::string& errorText) {
  const std::string text = correctionFileText(file);
  // Beside the target, so the rename stays within one directory and never has to copy between file
  // systems.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk may show only here; the stream must be tested
    // after it, and the file must be closed before the rename.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      errorText = "cannot write " + temporary;
      return false;
    }
  }
  std::error_code error;
  // Until this succeeds the old correction file is untouched; a failure costs only the temporary
  // one.
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    errorText = "cannot put it in place: " + error.message();
    return false;
  }
  return true;
}

std::string utcNowText() {
  const std::time_t now = std::time(nullptr);
  const std::tm* utc = std::gmtime(&now);  // the tools' main thread alone asks
  char text[32] = "";
  if (utc != nullptr) {
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  }
  return text;
}

std::string checksumText(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    // Without the cast a byte such as 0xE9 would be negative where char is signed, and its sign
    // extension would flip the upper bits of the hash too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  // Sixteen digits, zero-padded, and the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

namespace {

// One look at the file. `start`: the first, which says a bad file refuses the run.
bool lookAtCorrection(CorrectionWatch& watch, std::FILE* errors, const char* program, bool start) {
  std::string text;
  std::string errorText;
  // Reads the file itself instead of calling readCorrectionFile, because the raw text is needed
  // for the comparison with the last look.
  const platform::FileReadStatus read =
      platform::readFileStart(watch.path.c_str(), kLargestFileBytes + 1, text, errorText);
  const std::string where = std::string(program) + ": correction " + watch.path;
  if (read == platform::FileReadStatus::kAbsent) {
    // Said once for each absence; the flag is cleared as soon as something is found at the path.
    if (!watch.absentSaid) {
      writeLine(errors, where,
                watch.current ? ": the file is gone; the last correction stays in use"
                              : ": no such file yet; no correction until it appears");
      watch.absentSaid = true;
    }
    return true;
  }
  watch.absentSaid = false;
  if (read == platform::FileReadStatus::kRead && text == watch.lastText) {
    return true;  // unchanged: nothing to parse
  }
  // Kept before parsing, so that a text that is refused is also recognised at the next look and
  // not reported every second.
  watch.lastText = text;
  CorrectionFile file;
  if (read == platform::FileReadStatus::kNotRegular) {
    errorText = "it is " + errorText + ", not a file";
  }
  if (read == platform::FileReadStatus::kRead && text.size() > kLargestFileBytes) {
    errorText = "larger than a correction file can be";
  } else if (read == platform::FileReadStatus::kRead &&
             parseCorrectionFile(text, file, errorText)) {
    const bool first = !watch.current;
    // Reached only after a full parse, so a bad file never disturbs the terms in use.
    watch.current = file.terms;
    writeLine(errors, where,
              std::string(first ? ": applying the " : ": changed; applying the ") +
                  std::string(correctionModelName(file.model)) + " correction");
    return true;
  }
  writeLine(errors, where,
            ": " + errorText +
                (start           ? std::string()
                 : watch.current ? "; the last good correction stays in use"
                                 : "; still no correction"));
  // A bad file fails only the first look; later ones go on with what they have.
  return !start;
}

}  // namespace

bool startCorrectionWatch(CorrectionWatch& watch, const std::string& path, std::int64_t nowNs,
                          std::FILE* errors, const char* program) {
  watch = CorrectionWatch{};
  watch.path = path;
  watch.nextLookNs = nowNs + kCorrectionLookNs;
  return lookAtCorrection(watch, errors, program, true);
}

void refreshCorrectionWatch(CorrectionWatch& watch, std::int64_t nowNs, std::FILE* errors,
                            const char* program) {
  // An empty path is a watch that was never started, so a producer without a correction can call
  // this freely.
  if (watch.path.empty() || nowNs < watch.nextLookNs) {
    return;
  }
  // Counted from now, not from the time that was due: a call 2.3 seconds late leads to one look,
  // not to several catching up.
  watch.nextLookNs = nowNs + kCorrectionLookNs;
  lookAtCorrection(watch, errors, program, false);
}

Vec3 correctedDirection(const std::optional<GazeCorrection>& correction, Vec3 direction) {
  if (!correction) {
    return direction;
  }
  const GazeBlockDirection in{direction.x, direction.y, direction.z};
  const GazeBlockDirection out = gazeCorrectDirection(&*correction, in);
  return Vec3{out.x, out.y, out.z};
}
