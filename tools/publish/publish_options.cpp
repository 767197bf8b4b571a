// Parsing of the gaze publisher's command line: CLI11 splits the arguments, counts the values and
// checks the numbers (with the tools' shared checks); which options go together is checked here.
#include "tools/publish/publish_options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <functional>
#include <vector>

#include "tools/common/command_line.h"

namespace {

// Declares the options to CLI11, lets their callbacks fill a PublishOptions, and then judges the
// line as a whole. parsePublishArgs drives it: addPublishOptions ties each option to a field,
// readCommandLine parses, and combinationError runs last because it needs the finished values as
// well as CLI11's record of which options were written. A single bad value is refused while
// parsing, a bad combination only after it.
constexpr double kMaxRateHz = 1000.0;
constexpr double kMaxAmplitudeDeg = 80.0;
constexpr double kMaxSeconds = 1'000'000.0;
// A direction component beyond this would not fit a float.
constexpr double kMaxDirectionComponent = 1e30;

// Never returns: the exception leaves the option callback in the middle of parsing, so callers
// need no return after it and no later code sees a half-read value.
[[noreturn]] void refuse(const std::string& name, const std::string& reason) {
  throw CLI::ValidationError(name, reason);  // CLI11 writes it as "<name>: <reason>"
}

// The checks that need the whole line: options that exclude or need each other.
std::string combinationError(const PublishOptions& o, const CLI::App& cli) {
  // Asks whether the option was written, not whether its value differs from the default. So
  // "--amplitude 15" without a moving pattern is refused, although 15 is the default.
  auto given = [&cli](const char* name) { return cli.count(name) > 0; };
  const bool moving = o.pattern != GazePattern::kFixed;
  // Even "--pattern fixed" is refused here, because any written source competes with the input
  // lines.
  if (o.readStdin && (given("--dir") || given("--pattern"))) {
    return "--stdin cannot be combined with --dir or --pattern";
  }
  // Tests the chosen pattern, not the option's presence: "--dir 1 0 0 --pattern fixed" passes,
  // since both ask for a fixed gaze.
  if (given("--dir") && moving) {
    return "--dir gives a fixed direction; it cannot be combined with a moving pattern";
  }
  if ((given("--amplitude") || given("--period")) && !moving) {
    return "--amplitude and --period shape a moving pattern; choose one with --pattern";
  }
  if (o.readStdin && (given("--pause-after") || given("--resume-after"))) {
    return "with --stdin, pause and resume with the input lines \"pause\" and \"resume\"";
  }
  if (o.resumeAfterSeconds && !o.pauseAfterSeconds) {
    return "--resume-after needs --pause-after";
  }
  // The check above has already returned when there is no pause time, so both optionals hold a
  // value here. Equal times are refused too: a pause from 5 to 5 would be an empty window.
  if (o.resumeAfterSeconds && *o.resumeAfterSeconds <= *o.pauseAfterSeconds) {
    return "--resume-after must be later than --pause-after";
  }
  return {};
}

// Declares every option; each stores its checked value into `o` as CLI11 hands it over.
void addPublishOptions(CLI::App& cli, PublishOptions& o) {
  const std::string source =
      "Where the samples come from (one of these; the default is a fixed gaze straight ahead)";
  // Indexing three parts relies on expected(3) below. The components are written one by one, so a
  // bad third number leaves the first two already stored; the thrown error then makes the line
  // unusable.
  auto takeDirection = [&o](const std::vector<std::string>& parts) {
    float* components[3] = {&o.direction.x, &o.direction.y, &o.direction.z};
    for (std::size_t i = 0; i < 3; ++i) {
      double number = 0.0;
      // Parsing as a double lets a value such as 1e39 be seen and refused here; converted straight
      // to float it would be out of range.
      if (!parseDecimal(parts[i], number) || std::fabs(number) > kMaxDirectionComponent) {
        refuse("--dir", "needs three numbers, not \"" + parts[i] + "\"");
      }
      *components[i] = static_cast<float>(number);
    }
  };
  cli.add_option_function<std::vector<std::string>>(
         "--dir", takeDirection,
         "a fixed direction in head coordinates (+X right, +Y up, -Z ahead), written as given "
         "(a reader normalises it); default 0 0 -1")
      ->expected(3)
      ->type_name("X Y Z")
      ->group(source);
  auto takePattern = [&o](const std::string& name) {
    static constexpr std::pair<std::string_view, GazePattern> kPatterns[] = {
        {"fixed", GazePattern::kFixed},
        {"circle", GazePattern::kCircle},
        {"sweep", GazePattern::kSweep},
        {"saccade", GazePattern::kSaccade}};
    for (const auto& [patternName, pattern] : kPatterns) {
      if (name == patternName) {
        o.pattern = pattern;
        return;
      }
    }
    // Reached only when no table entry matched, since a match returns from inside the loop. A new
    // pattern needs a table entry, and its name in this message and in the help text.
    refuse("--pattern", "must be fixed, circle, sweep or saccade, not \"" + name + "\"");
  };
  cli.add_option_function<std::string>("--pattern", takePattern,
                                       "a moving pattern: circle, sweep or saccade (or fixed)")
      ->type_name("NAME")
      ->group(source);
  cli.add_flag("--stdin", o.readStdin,
               "one line per sample from standard input: \"x y z\" or \"x y z valid\"; the lines "
               "\"pause\" and \"resume\" withdraw and restore the sample; empty lines and lines "
               "starting with # are skipped")
      ->group(source);

  const std::string shape = "Shape of a moving pattern";
  addDecimalOption(
      cli, "--amplitude", [&o](double v) { o.shape.amplitudeDeg = v; },
      {0.0, kMaxAmplitudeDeg, true},
      "how far the gaze moves off straight ahead (0 to 80; default 15)")
      ->type_name("DEG")
      ->group(shape);
  addDecimalOption(
      cli, "--period", [&o](double v) { o.shape.periodSeconds = v; }, {0.0, kMaxSeconds, false},
      "the time of one cycle (default 4)")
      ->type_name("SEC")
      ->group(shape);

  const std::string timing = "Timing (all times in seconds; fractions allowed)";
  // The run uses 1 / rate as the time between ticks, so the upper limit of 1000 gives one tick per
  // millisecond, and a rate of zero would have no period.
  addDecimalOption(
      cli, "--rate", [&o](double v) { o.rateHz = v; }, {0.0, kMaxRateHz, false},
      "samples per second, or input lines taken per second (up to 1000; default 90)")
      ->type_name("HZ")
      ->group(timing);
  addDecimalOption(
      cli, "--start-delay", [&o](double v) { o.startDelaySeconds = v; }, {0.0, kMaxSeconds, true},
      "wait this long before creating the block")
      ->type_name("SEC")
      ->group(timing);
  // The field is an optional that only this callback fills. Left empty, it means the run has no
  // time limit, which is different from a duration of zero.
  addDecimalOption(
      cli, "--duration", [&o](double v) { o.durationSeconds = v; }, {0.0, kMaxSeconds, false},
      "stop by itself this long after the first sample")
      ->type_name("SEC")
      ->group(timing);
  // Given without --resume-after, the pause lasts until the run ends, because timedSample then
  // finds no resume time to close the window.
  addDecimalOption(
      cli, "--pause-after", [&o](double v) { o.pauseAfterSeconds = v; }, {0.0, kMaxSeconds, true},
      "from this long after the first sample, write the valid word 0, so readers see no "
      "sample...")
      ->type_name("SEC")
      ->group(timing);
  addDecimalOption(
      cli, "--resume-after", [&o](double v) { o.resumeAfterSeconds = v; }, {0.0, kMaxSeconds, true},
      "...until this long after the first sample (needs --pause-after)")
      ->type_name("SEC")
      ->group(timing);

  const std::string other = "Other";
  // CLI11 would read "010" as octal: the checked decimal text is converted here.
  cli.add_option_function<std::string>(
         "--valid", [&o](const std::string& text) { parseDecimal(text, o.validWord); },
         "the valid word written with each sample (default 1; any other value means \"no "
         "sample\" to a reader)")
      ->check(decimalInt32())
      ->type_name("N")
      ->group(other);
  cli.add_flag("--replace", o.replace,
               "first remove a block of that name that another producer left behind (for "
               "example one that was killed); without it an existing block is an error")
      ->group(other);
  cli.add_option("--correction", o.correctionPath,
                 "apply the wearer's correction in FILE (gaze-validate --fit) to every sample; a "
                 "changed file is taken within a second")
      ->check([](const std::string& path) {
        // A CLI11 check returns an empty string for success and the reason for a failure. An empty
        // path must fail, because runPublisher takes an empty correctionPath to mean that no
        // correction was asked for.
        return path.empty() ? std::string("needs a file name") : std::string();
      })
      ->type_name("FILE")
      ->group(other);
  cli.add_flag("--quiet", o.quiet, "write no progress lines")->group(other);
}

}  // namespace

ParsedCommandLine<PublishOptions> parsePublishArgs(std::span<const std::string_view> args) {
  ParsedCommandLine<PublishOptions> parsed;
  // The option callbacks write through this reference straight into the result, so `parsed` must
  // stay alive and in place while the line is read.
  PublishOptions& o = parsed.options;
  CLI::App cli{
      "Creates the 64-byte shared gaze block \"EyeTrackingMemmapData\", writes gaze samples to "
      "it until stopped (Ctrl-C, SIGTERM, --duration, or the end of standard input with "
      "--stdin), and then removes it (on Windows the system does so once no reader holds it any "
      "more).",
      "gaze-publish"};
  prepareCommandLine(
      cli, {{kExitOk, "stopped as asked"},
            {kExitFailed, "the block could not be created, or the correction file is not one"},
            {kExitUsage, "bad arguments"}});
  addPublishOptions(cli, o);

  const CommandLineOutcome outcome =
      readCommandLine(cli, std::vector<std::string>(args.begin(), args.end()));
  // Help and version are answered before the checks below, so "--help --dir=1" still shows the
  // help.
  if (outcome.status == CommandLineStatus::kHelp || outcome.status == CommandLineStatus::kVersion) {
    takeOutcome(outcome, parsed);
    return parsed;
  }
  // One value given inline would leave the other two to the following arguments.
  for (const std::string_view arg : args) {
    // Looks at the raw arguments, before any parse error is passed on, so that "--dir=1 0 0" gets
    // this message and not whatever the parser made of the stray values.
    if (arg.starts_with("--dir=")) {
      return refuseLine(parsed, "--dir takes three values: --dir X Y Z");
    }
  }
  if (!takeOutcome(outcome, parsed)) {
    return parsed;
  }
  // Runs only for a line that parsed and is meant to run; the message, if there is one, turns the
  // result into a refusal.
  if (std::string error = combinationError(o, cli); !error.empty()) {
    refuseLine(parsed, std::move(error));
  }
  return parsed;
}
