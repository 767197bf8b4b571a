// Parsing of the gaze publisher's command line: CLI11 splits the arguments, counts the values and
// checks the numbers (with the tools' shared checks); which options go together is checked here.
#include "publish_options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <functional>
#include <vector>

#include "command_line.h"

namespace {

constexpr double kMaxRateHz = 1000.0;
constexpr double kMaxAmplitudeDeg = 80.0;
constexpr double kMaxSeconds = 1'000'000.0;
// A direction component beyond this would not fit a float.
constexpr double kMaxDirectionComponent = 1e30;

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
    "  --correction FILE    apply the wearer's correction in FILE (gaze-validate --fit) to\n"
    "                       every sample; a changed file is taken within a second\n"
    "  --quiet              write no progress lines\n"
    "  --help               show this text\n"
    "\n"
    "Exit codes: 0 stopped as asked, 1 the block could not be created or the correction file\n"
    "is not one, 2 bad arguments.\n";

[[noreturn]] void refuse(const std::string& name, const std::string& reason) {
  throw CLI::ValidationError(name, reason);  // CLI11 writes it as "<name>: <reason>"
}

// The checks that need the whole line: options that exclude or need each other.
std::string combinationError(const PublishOptions& o, const CLI::App& cli) {
  auto given = [&cli](const char* name) { return cli.count(name) > 0; };
  const bool moving = o.pattern != GazePattern::kFixed;
  if (o.readStdin && (given("--dir") || given("--pattern"))) {
    return "--stdin cannot be combined with --dir or --pattern";
  }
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
  if (o.resumeAfterSeconds && *o.resumeAfterSeconds <= *o.pauseAfterSeconds) {
    return "--resume-after must be later than --pause-after";
  }
  return {};
}

// Declares every option; each stores its checked value into `o` as CLI11 hands it over.
void addPublishOptions(CLI::App& cli, PublishOptions& o) {
  for (auto [name, target] : {std::pair{"--stdin", &o.readStdin}, std::pair{"--quiet", &o.quiet},
                              std::pair{"--replace", &o.replace}}) {
    cli.add_flag(name, *target)
        ->disable_flag_override()
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);  // flags default to the last
  }
  auto takeDirection = [&o](const std::vector<std::string>& parts) {
    float* components[3] = {&o.direction.x, &o.direction.y, &o.direction.z};
    for (std::size_t i = 0; i < 3; ++i) {
      double number = 0.0;
      if (!parseDecimal(parts[i], number) || std::fabs(number) > kMaxDirectionComponent) {
        refuse("--dir", "needs three numbers, not \"" + parts[i] + "\"");
      }
      *components[i] = static_cast<float>(number);
    }
  };
  cli.add_option_function<std::vector<std::string>>("--dir", takeDirection)
      ->expected(3)
      ->type_name("X Y Z");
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
    refuse("--pattern", "must be fixed, circle, sweep or saccade, not \"" + name + "\"");
  };
  cli.add_option_function<std::string>("--pattern", takePattern)->type_name("NAME");
  cli.add_option("--correction", o.correctionPath)
      ->check([](const std::string& path) {
        return path.empty() ? std::string("needs a file name") : std::string();
      })
      ->type_name("FILE");

  // Each number option: its name, value name, limits, and where it goes.
  const auto addNumber = [&cli](const char* name, const char* valueName, NumberRange range,
                                std::function<void(double)> store) {
    cli.add_option_function<double>(name, std::move(store))
        ->check(decimalIn(range))
        ->type_name(valueName);
  };
  addNumber("--amplitude", "DEG", {0.0, kMaxAmplitudeDeg, true},
            [&o](double v) { o.shape.amplitudeDeg = v; });
  addNumber("--period", "SEC", {0.0, kMaxSeconds, false},
            [&o](double v) { o.shape.periodSeconds = v; });
  addNumber("--rate", "HZ", {0.0, kMaxRateHz, false}, [&o](double v) { o.rateHz = v; });
  addNumber("--start-delay", "SEC", {0.0, kMaxSeconds, true},
            [&o](double v) { o.startDelaySeconds = v; });
  addNumber("--duration", "SEC", {0.0, kMaxSeconds, false},
            [&o](double v) { o.durationSeconds = v; });
  addNumber("--pause-after", "SEC", {0.0, kMaxSeconds, true},
            [&o](double v) { o.pauseAfterSeconds = v; });
  addNumber("--resume-after", "SEC", {0.0, kMaxSeconds, true},
            [&o](double v) { o.resumeAfterSeconds = v; });
  // CLI11 would read "010" as octal: the checked decimal text is converted here.
  cli.add_option_function<std::string>(
         "--valid", [&o](const std::string& text) { parseDecimal(text, o.validWord); })
      ->check(decimalInt32())
      ->type_name("N");
}

}  // namespace

std::string_view publishUsage() { return kUsage; }

ParsedArgs parsePublishArgs(std::span<const std::string_view> args) {
  ParsedArgs parsed;
  PublishOptions& o = parsed.options;
  CLI::App cli{"", "gaze-publish"};
  answerHelpAtOnce(cli);  // answered with the usage text above
  // Every option may be given once.
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  addPublishOptions(cli, o);

  const CommandLineOutcome outcome =
      readCommandLine(cli, std::vector<std::string>(args.begin(), args.end()));
  if (outcome.status == CommandLineStatus::kHelp) {
    parsed.status = ParseStatus::kHelp;
    return parsed;
  }
  // One value given inline would leave the other two to the following arguments.
  for (const std::string_view arg : args) {
    if (arg.starts_with("--dir=")) {
      parsed.status = ParseStatus::kError;
      parsed.error = "--dir takes three values: --dir X Y Z";
      return parsed;
    }
  }
  parsed.error =
      outcome.status == CommandLineStatus::kError ? outcome.error : combinationError(o, cli);
  if (!parsed.error.empty()) {
    parsed.status = ParseStatus::kError;
  }
  return parsed;
}
