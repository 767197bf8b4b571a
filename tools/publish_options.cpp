// Parsing of the gaze publisher's command line.
#include "tools/publish_options.h"

#include <charconv>
#include <cmath>
#include <set>
#include <system_error>

namespace {

// Reads the command line in one pass over the arguments and produces settings, a help request or a
// single error text. parsePublishArgs first looks for a help request, then loops: nextName takes
// an option, and the option's branch draws the values it needs through takeValue or takeNumber,
// which move the shared ArgCursor forward. An error recorded with fail ends the loop and is not
// replaced by a later one. Options that exclude or need each other are compared after the loop,
// when the whole line has been read.
constexpr double kMaxRateHz = 1000.0;
constexpr double kMaxAmplitudeDeg = 80.0;
constexpr double kMaxSeconds = 1'000'000.0;

// Limits and defaults are repeated here as text, so they must be kept in step with the constants
// above and with the initial values in PublishOptions.
constexpr std::string_view kUsage =
    "Usage: gaze-publish [options]\n"
    "Creates the 64-byte shared gaze block \"EyeTrackingMemmapData\", writes gaze samples to it\n"
    "until stopped (Ctrl-C, SIGTERM, --duration, or the end of standard input with --stdin), and\n"
    "then removes it (on Windows the system does so once no reader holds it any more).\n"
    "\n"
    "Where the samples come from (one of these; the default is a fixed gaze straight ahead):\n"
    "  --dir X Y Z          a fixed direction in head coordinates (+X right, +Y up, -Z ahead),\n"
    "                       written as given (a reader normalises it); default 0 0 -1\n"
    "  --pattern NAME       a moving pattern: circle, sweep or saccade (or fixed)\n"
    "  --stdin              one line per sample from standard input: \"x y z\" or \"x y z "
    "valid\";\n"
    "                       the lines \"pause\" and \"resume\" withdraw and restore the sample;\n"
    "                       empty lines and lines starting with # are skipped\n"
    "\n"
    "Shape of a moving pattern:\n"
    "  --amplitude DEG      how far the gaze moves off straight ahead (0 to 80; default 15)\n"
    "  --period SEC         the time of one cycle (default 4)\n"
    "\n"
    "Timing (all times in seconds; fractions allowed):\n"
    "  --rate HZ            samples per second, or input lines taken per second (up to 1000;\n"
    "                       default 90)\n"
    "  --start-delay SEC    wait this long before creating the block\n"
    "  --duration SEC       stop by itself this long after the first sample\n"
    "  --pause-after SEC    from this long after the first sample, write the valid word 0, so\n"
    "                       readers see no sample...\n"
    "  --resume-after SEC   ...until this long after the first sample (needs --pause-after)\n"
    "\n"
    "Other:\n"
    "  --valid N            the valid word written with each sample (default 1; any other value\n"
    "                       means \"no sample\" to a reader)\n"
    "  --replace            first remove a block of that name that another producer left behind\n"
    "                       (for example one that was killed); without it an existing block is\n"
    "                       an error\n"
    "  --quiet              write no progress lines\n"
    "  --help               show this text\n"
    "\n"
    "Exit codes: 0 stopped as asked, 1 the block could not be created, 2 bad arguments.\n";

// True when the whole text is one finite number. from_chars also reads "inf" and "nan", hence the
// isfinite test. `out` can be written even when the result is false: "1.5x" leaves 1.5 there, so
// use it only after a true result.
bool parseNumber(std::string_view text, double& out) {
  // from_chars takes no leading '+'; accept it, as people write "+0.2".
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(out);
}

// Reads base 10 whatever the leading zeros, so "010" is 10, while "0x10" stops at the x and fails.
// 2147483648 is one above the largest 32-bit value and fails too.
bool parseWord(std::string_view text, std::int32_t& out) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Where the parse stands in the argument list, and the first error (the parse stops there).
struct ArgCursor {
  // A view of the caller's arguments, not a copy; the names and values handed out point into the
  // same text.
  std::span<const std::string_view> args;
  // The next argument not yet taken; nextName and takeValue step it past what they return.
  std::size_t index = 0;
  std::optional<std::string_view> inlineValue;  // the "value" of "--name=value"
  std::string error;
};

// A recorded error counts as the end, even with arguments left. A branch that has called fail can
// therefore simply fall through to the loop test.
bool done(const ArgCursor& cursor) {
  return cursor.index >= cursor.args.size() || !cursor.error.empty();
}

// The first error wins, so a follow-on failure cannot hide the cause.
void fail(ArgCursor& cursor, std::string text) {
  if (cursor.error.empty()) {
    cursor.error = std::move(text);
  }
}

// The next option's name, with an inline "=value" kept aside for takeValue.
std::string_view nextName(ArgCursor& cursor) {
  // Reads without a bounds test; the caller must have seen done() return false.
  std::string_view arg = cursor.args[cursor.index++];
  cursor.inlineValue.reset();
  const std::size_t eq = arg.find('=');
  // Splits at the first '=', so "--pattern=a=b" carries the value "a=b". With "--valid=" the
  // inline value is present but empty, which is not the same as having none.
  if (arg.starts_with("--") && eq != std::string_view::npos) {
    cursor.inlineValue = arg.substr(eq + 1);
    arg = arg.substr(0, eq);
  }
  return arg;
}

// The option's value; when there is none, fails with `missingText` or "<name> needs a value".
std::optional<std::string_view> takeValue(ArgCursor& cursor, std::string_view name,
                                          std::string_view missingText = {}) {
  // The inline value is handed out once and then cleared, so a second call would go on to the
  // following arguments.
  if (cursor.inlineValue) {
    const std::string_view value = *cursor.inlineValue;
    cursor.inlineValue.reset();
    return value;
  }
  if (cursor.index >= cursor.args.size()) {
    fail(cursor,
         missingText.empty() ? std::string(name) + " needs a value" : std::string(missingText));
    return std::nullopt;
  }
  // Takes the next argument whatever it looks like. That lets "--dir 0 0 -1" carry a negative
  // number, and it also means "--rate --quiet" complains that "--quiet" is not a number.
  return cursor.args[cursor.index++];
}

// The option's value as a number above `low` (or at it, when `lowIncluded`) and at most `high`.
std::optional<double> takeNumber(ArgCursor& cursor, std::string_view name, double low, double high,
                                 bool lowIncluded) {
  // An empty result means fail has already been called, so callers need no message of their own.
  const auto value = takeValue(cursor, name);
  if (!value) {
    return std::nullopt;
  }
  double number = 0.0;
  if (!parseNumber(*value, number)) {
    fail(cursor, std::string(name) + " needs a number, not \"" + std::string(*value) + "\"");
    return std::nullopt;
  }
  // With a low of 0, "--amplitude 0" passes because its low is included, while "--rate 0" is out
  // of range. The high limit itself is accepted in both cases.
  const bool aboveLow = lowIncluded ? number >= low : number > low;
  if (!aboveLow || number > high) {
    fail(cursor, std::string(name) + " is out of range: " + std::string(*value));
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::string_view publishUsage() { return kUsage; }

ParsedArgs parsePublishArgs(std::span<const std::string_view> args) {
  ParsedArgs parsed;
  // Asking for help is answered whatever else the line holds.
  for (const std::string_view arg : args) {
    // Compares whole arguments before any option is interpreted, so a "--help" standing where a
    // value belongs also asks for help.
    if (arg == "--help" || arg == "-h") {
      parsed.status = ParseStatus::kHelp;
      return parsed;
    }
  }
  PublishOptions& o = parsed.options;
  ArgCursor cursor;
  cursor.args = args;
  // The transparent comparator std::less<> lets `given` look up a string_view directly; the
  // default comparator would need a std::string for each lookup.
  std::set<std::string, std::less<>> seen;

  while (!done(cursor)) {
    const std::string_view name = nextName(cursor);
    // Values are taken by their option's branch, so what arrives here without "--" is left over,
    // like the 6 in "--rate 5 6".
    if (!name.starts_with("--")) {
      fail(cursor, "unexpected argument \"" + std::string(name) + "\"");
      break;
    }
    // The name no longer holds its inline value, so "--rate=5 --rate 6" is caught as a repeat. The
    // set also serves the combination checks after the loop.
    if (!seen.insert(std::string(name)).second) {
      fail(cursor, std::string(name) + " is given more than once");
      break;
    }
    const bool flag = name == "--stdin" || name == "--quiet" || name == "--replace";
    // Flags never call takeValue, so without this test the value in "--quiet=no" would be dropped
    // silently and the flag set.
    if (flag && cursor.inlineValue.has_value()) {
      fail(cursor, std::string(name) + " takes no value");
      break;
    }

    if (name == "--stdin") {
      o.readStdin = true;
    } else if (name == "--quiet") {
      o.quiet = true;
    } else if (name == "--replace") {
      o.replace = true;
    } else if (name == "--dir") {
      // An inline value could supply just one of the three components, so the form is refused
      // before anything is taken.
      if (cursor.inlineValue.has_value()) {
        fail(cursor, "--dir takes three values: --dir X Y Z");
        break;
      }
      float* parts[3] = {&o.direction.x, &o.direction.y, &o.direction.z};
      for (float* part : parts) {
        const auto value = takeValue(cursor, name, "--dir takes three values: --dir X Y Z");
        // This break leaves the loop over the components, not the argument loop; that one ends
        // because takeValue has recorded an error. Components already stored stay in the options,
        // next to an error status.
        if (!value) break;
        double number = 0.0;
        // 1e30 lies below the largest float, about 3.4e38, so the narrowing below cannot overflow.
        if (!parseNumber(*value, number) || std::fabs(number) > 1e30) {
          fail(cursor, "--dir needs three numbers, not \"" + std::string(*value) + "\"");
          break;
        }
        *part = static_cast<float>(number);
      }
    } else if (name == "--pattern") {
      const auto value = takeValue(cursor, name);
      if (!value) break;
      if (*value == "fixed") {
        o.pattern = GazePattern::kFixed;
      } else if (*value == "circle") {
        o.pattern = GazePattern::kCircle;
      } else if (*value == "sweep") {
        o.pattern = GazePattern::kSweep;
      } else if (*value == "saccade") {
        o.pattern = GazePattern::kSaccade;
      } else {
        fail(cursor, "--pattern must be fixed, circle, sweep or saccade, not \"" +
                         std::string(*value) + "\"");
      }
    } else if (name == "--amplitude") {
      // The condition tests whether there is a value, not whether it is nonzero, so an amplitude
      // of 0 is stored.
      if (auto v = takeNumber(cursor, name, 0.0, kMaxAmplitudeDeg, true)) o.shape.amplitudeDeg = *v;
    } else if (name == "--period") {
      if (auto v = takeNumber(cursor, name, 0.0, kMaxSeconds, false)) o.shape.periodSeconds = *v;
    } else if (name == "--rate") {
      // Zero is excluded because the publisher divides by the rate to get its period: 90 Hz gives
      // about 11.1 ms.
      if (auto v = takeNumber(cursor, name, 0.0, kMaxRateHz, false)) o.rateHz = *v;
    } else if (name == "--start-delay") {
      if (auto v = takeNumber(cursor, name, 0.0, kMaxSeconds, true)) o.startDelaySeconds = *v;
    } else if (name == "--duration") {
      if (auto v = takeNumber(cursor, name, 0.0, kMaxSeconds, false)) o.durationSeconds = *v;
    } else if (name == "--pause-after") {
      if (auto v = takeNumber(cursor, name, 0.0, kMaxSeconds, true)) o.pauseAfterSeconds = *v;
    } else if (name == "--resume-after") {
      if (auto v = takeNumber(cursor, name, 0.0, kMaxSeconds, true)) o.resumeAfterSeconds = *v;
    } else if (name == "--valid") {
      const auto value = takeValue(cursor, name);
      // Parses straight into the options, so text like "5x" may leave 5 there; the error recorded
      // next keeps the run from starting with it.
      if (value && !parseWord(*value, o.validWord)) {
        fail(cursor, "--valid needs a 32-bit integer, not \"" + std::string(*value) + "\"");
      }
    } else {
      fail(cursor, "unknown option " + std::string(name));
    }
  }

  // Asks whether the option was written at all, which its value cannot tell: "--dir 0 0 -1" equals
  // the default direction.
  auto given = [&seen](std::string_view option) { return seen.contains(option); };
  if (cursor.error.empty()) {
    // "--pattern fixed" counts as not moving, so it may accompany --dir but not --amplitude or
    // --period.
    const bool moving = o.pattern != GazePattern::kFixed;
    if (o.readStdin && (given("--dir") || given("--pattern"))) {
      fail(cursor, "--stdin cannot be combined with --dir or --pattern");
    } else if (given("--dir") && moving) {
      fail(cursor, "--dir gives a fixed direction; it cannot be combined with a moving pattern");
    } else if ((given("--amplitude") || given("--period")) && !moving) {
      fail(cursor, "--amplitude and --period shape a moving pattern; choose one with --pattern");
    } else if (o.readStdin && (given("--pause-after") || given("--resume-after"))) {
      fail(cursor, "with --stdin, pause and resume with the input lines \"pause\" and \"resume\"");
    } else if (o.resumeAfterSeconds && !o.pauseAfterSeconds) {
      // The order of these two branches matters: the next one reads the pause time, which this one
      // has shown to be present.
      fail(cursor, "--resume-after needs --pause-after");
    } else if (o.resumeAfterSeconds && *o.resumeAfterSeconds <= *o.pauseAfterSeconds) {
      fail(cursor, "--resume-after must be later than --pause-after");
    }
  }

  // Without an error the status keeps its initial kRun.
  if (!cursor.error.empty()) {
    parsed.status = ParseStatus::kError;
    parsed.error = cursor.error;
  }
  return parsed;
}
