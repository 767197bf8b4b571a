// Parsing of gaze-validate's command line: CLI11 splits the arguments and counts the values; the
// numbers, their limits and how they go together are checked here.
#include "validate_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <functional>
#include <system_error>
#include <vector>

#include "command_line.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: gaze-validate [options]\n"
    "Shows fixation targets one at a time, head-locked in the headset, reads the shared gaze\n"
    "block \"EyeTrackingMemmapData\" about every 2 ms, and reports how accurate and precise the\n"
    "gaze is: a table on standard output, a JSON report with every raw sample and a picture.\n"
    "Look at the centre dot of each target until it moves on.\n"
    "\n"
    "Targets:\n"
    "  --grid N             3 or 5 targets a side (default 3)\n"
    "  --extent DEG         the outer targets' yaw and pitch, 1 to 30 (default 10)\n"
    "  --seconds SEC        how long each target shows (default 2)\n"
    "  --settle SEC         the first part of each showing that is not measured (default 0.8)\n"
    "  --distance M         how far ahead the targets are drawn, 0.5 to 10 (default 2)\n"
    "  --seed N             fixes the shuffled order of the targets (default 1)\n"
    "  --countdown SEC      the countdown before the first target, 0 to 30 (default 3)\n"
    "\n"
    "Reading and output:\n"
    "  --poll-ms MS         the wait between two reads of the block, 1 to 50 (default 2)\n"
    "  --report FILE        the JSON report (default gaze-validation.json)\n"
    "  --picture FILE       the SVG picture (default gaze-validation.svg)\n"
    "  --assets DIR         where the target pictures are (default assets/ beside the program)\n"
    "  --quiet              no progress lines\n"
    "\n"
    "Correction for this wearer:\n"
    "  --fit FILE           fit a correction to this run and write it to FILE (JSON)\n"
    "  --correction FILE    apply the correction in FILE to what is read, and show the\n"
    "                       figures before and after it side by side\n"
    "  --recenter FILE      one target straight ahead (3 s, after a 1 s countdown): renew\n"
    "                       the offset of the correction in FILE, keeping its other terms;\n"
    "                       the gaze is taken as the producer writes it with FILE applied\n"
    "                       (add --correction FILE when gaze-validate should apply it)\n"
    "  --help               show this text\n"
    "\n"
    "Exit codes: 0 done; 1 no VR runtime, no gaze block, no valid sample, a file that could\n"
    "not be written, or a correction refused or unreadable (a line says which); 2 bad\n"
    "arguments; 3 stopped early (Ctrl-C or the runtime ended it), with what was measured so far\n"
    "written.\n";

template <typename Unsigned>
bool parseUnsigned(std::string_view text, Unsigned& out) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// One numeric option: its text, and how to check and keep it.
struct NumberOption {
  const char* name;
  std::string text;
  std::function<bool(std::string_view)> take;
  const char* range;
};

}  // namespace

std::string_view validateUsage() { return kUsage; }

ValidateArgs parseValidateArgs(std::span<const std::string_view> args) {
  ValidateArgs parsed;
  ValidateOptions& o = parsed.options;
  const auto inRange = [](double& target, double low, double high) {
    return [&target, low, high](std::string_view text) {
      double value = 0.0;
      if (!parseDecimal(text, value) || value < low || value > high) {
        return false;
      }
      target = value;
      return true;
    };
  };
  std::vector<NumberOption> numbers = {
      {"--grid",
       {},
       [&o](std::string_view text) {
         unsigned value = 0;
         if (!parseUnsigned(text, value) || (value != 3 && value != 5)) {
           return false;
         }
         o.gridSize = static_cast<int>(value);
         return true;
       },
       "3 or 5"},
      {"--extent", {}, inRange(o.extentDeg, 1.0, 30.0), "a number of degrees from 1 to 30"},
      {"--seconds", {}, inRange(o.secondsPerTarget, 0.1, 60.0), "from 0.1 to 60 seconds"},
      {"--settle", {}, inRange(o.settleSeconds, 0.0, 60.0), "from 0 to 60 seconds"},
      {"--distance", {}, inRange(o.distanceM, 0.5, 10.0), "from 0.5 to 10 metres"},
      {"--countdown", {}, inRange(o.countdownSeconds, 0.0, 30.0), "from 0 to 30 seconds"},
      {"--seed",
       {},
       [&o](std::string_view text) { return parseUnsigned(text, o.seed); },
       "a whole number from 0 to 18446744073709551615"},
      {"--poll-ms",
       {},
       [&o](std::string_view text) {
         std::uint32_t value = 0;
         if (!parseUnsigned(text, value) || value < 1 || value > 50) {
           return false;
         }
         o.pollMs = value;
         return true;
       },
       "a whole number of milliseconds from 1 to 50"},
  };

  // Asking for help is answered whatever else the line holds.
  for (const std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") {
      parsed.status = ValidateParse::kHelp;
      return parsed;
    }
  }

  CLI::App app{"", "gaze-validate"};
  app.set_help_flag();  // answered above, with the usage text
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  for (NumberOption& n : numbers) {
    app.add_option(n.name, n.text)->expected(1);
  }
  app.add_option("--report", o.reportPath)->expected(1);
  app.add_option("--picture", o.picturePath)->expected(1);
  app.add_option("--assets", o.assetsDir)->expected(1);
  app.add_flag("--quiet", o.quiet);
  app.add_option("--fit", o.fitPath)->expected(1);
  app.add_option("--correction", o.correctionPath)->expected(1);
  app.add_option("--recenter", o.recenterPath)->expected(1);

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    parsed.status = ValidateParse::kError;
    parsed.error = error.what();
    return parsed;
  }
  for (NumberOption& n : numbers) {
    if (app.count(n.name) > 0 && !n.take(n.text)) {
      parsed.status = ValidateParse::kError;
      parsed.error = std::string(n.name) + " takes " + n.range + ", not \"" + n.text + "\"";
      return parsed;
    }
  }
  if (app.count("--recenter") > 0) {
    if (app.count("--grid") > 0 || app.count("--extent") > 0 || app.count("--fit") > 0) {
      parsed.status = ValidateParse::kError;
      parsed.error =
          "--recenter shows one target straight ahead: it takes no --grid, --extent "
          "or --fit";
      return parsed;
    }
    // One target, quickly: done in well under 10 s.
    o.gridSize = 1;
    if (app.count("--seconds") == 0) {
      o.secondsPerTarget = 3.0;
    }
    if (app.count("--countdown") == 0) {
      o.countdownSeconds = 1.0;
    }
  }
  for (const auto& [name, path] :
       {std::pair{"--fit", &o.fitPath}, std::pair{"--correction", &o.correctionPath},
        std::pair{"--recenter", &o.recenterPath}}) {
    if (app.count(name) > 0 && path->empty()) {
      parsed.status = ValidateParse::kError;
      parsed.error = std::string(name) + " needs a file name";
      return parsed;
    }
  }
  if (o.settleSeconds >= o.secondsPerTarget) {
    parsed.status = ValidateParse::kError;
    parsed.error = "--settle must be shorter than --seconds: nothing would be measured";
    return parsed;
  }
  for (const std::string* path : {&o.reportPath, &o.picturePath}) {
    if (path->empty()) {
      parsed.status = ValidateParse::kError;
      parsed.error = "--report and --picture need a file name";
      return parsed;
    }
  }
  return parsed;
}
