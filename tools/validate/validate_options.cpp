// Parsing of gaze-validate's command line: CLI11 splits the arguments, counts the values and
// checks the numbers (with the tools' shared checks); how they go together is checked here.
#include "tools/validate/validate_options.h"

#include <CLI/CLI.hpp>

#include <vector>

#include "tools/common/command_line.h"

namespace {

// Declares every option; each stores its checked value into `o` as CLI11 hands it over.
void addValidateOptions(CLI::App& cli, ValidateOptions& o) {
  // The defaults quoted in these help texts are written out by hand; the values that apply are the
  // initialisers in ValidateOptions, so a change to one needs the other.
  const std::string targets = "Targets";
  addWholeNumberOption(
      cli, "--grid",
      [&o](std::uint64_t v) {
        // The bounds 3 and 5 passed below still admit 4, which is refused here.
        if (v != 3 && v != 5) {
          throw CLI::ValidationError("--grid", "takes 3 or 5, not " + std::to_string(v));
        }
        o.gridSize = static_cast<int>(v);
      },
      3, 5, "3 or 5 targets a side (default 3)")
      ->group(targets);
  addDecimalOption(
      cli, "--extent", [&o](double v) { o.extentDeg = v; }, {1.0, 30.0, true},
      "the outer targets' yaw and pitch, 1 to 30 (default 10)")
      ->type_name("DEG")
      ->group(targets);
  addDecimalOption(
      cli, "--seconds", [&o](double v) { o.secondsPerTarget = v; }, {0.1, 60.0, true},
      "how long each target shows, 0.1 to 60 (default 2)")
      ->type_name("SEC")
      ->group(targets);
  // The bounds here cannot relate this to --seconds; parseValidateArgs compares the two once the
  // whole line is read.
  addDecimalOption(
      cli, "--settle", [&o](double v) { o.settleSeconds = v; }, {0.0, 60.0, true},
      "the first part of each showing that is not measured (default 0.8)")
      ->type_name("SEC")
      ->group(targets);
  // The drawn width follows from the distance, so a target covers the same 2 degrees at each
  // setting: at 2 m it is 2 * 2 * tan(1 degree), about 0.07 m.
  addDecimalOption(
      cli, "--distance", [&o](double v) { o.distanceM = v; }, {0.5, 10.0, true},
      "how far ahead the targets are drawn, 0.5 to 10 (default 2)")
      ->type_name("M")
      ->group(targets);
  // The whole 64-bit range is usable, 0 included, as the generator adds a constant to its state
  // before mixing.
  addWholeNumberOption(
      cli, "--seed", [&o](std::uint64_t v) { o.seed = v; }, 0, UINT64_MAX,
      "fixes the shuffled order of the targets (default 1)")
      ->group(targets);
  // With 0 the block is still looked for before the first target. Above 3 s the picture stays at 3
  // until 2 s remain, so a 10 s countdown shows it for 8 s.
  addDecimalOption(
      cli, "--countdown", [&o](double v) { o.countdownSeconds = v; }, {0.0, 30.0, true},
      "the countdown before the first target, 0 to 30 (default 3)")
      ->type_name("SEC")
      ->group(targets);
  addDecimalOption(
      cli, "--outlier", [&o](double v) { o.outlierDeg = v; }, {0.5, 45.0, true},
      "samples further than this from a target's median direction are left out of its "
      "figures, 0.5 to 45 (default 5)")
      ->type_name("DEG")
      ->group(targets);

  const std::string output = "Reading and output";
  // The lower bound of 1 matters beyond the wait itself: showTargets divides 1000 by pollMs to
  // size the room for the reads.
  addWholeNumberOption(
      cli, "--poll-ms", [&o](std::uint64_t v) { o.pollMs = static_cast<std::uint32_t>(v); }, 1, 50,
      "the wait between two reads of the block, 1 to 50 (default 2); a marked tracker faster "
      "than that is read at its own rate")
      ->type_name("MS")
      ->group(output);
  cli.add_option("--report", o.reportPath, "the JSON report (default gaze-validation.json)")
      ->type_name("FILE")
      ->group(output);
  cli.add_option("--picture", o.picturePath, "the SVG picture (default gaze-validation.svg)")
      ->type_name("FILE")
      ->group(output);
  // Left empty, this makes assetsFolder look beside the program, so an empty value is not refused
  // later.
  cli.add_option("--assets", o.assetsDir,
                 "where the target pictures are (default assets/ beside the program)")
      ->type_name("DIR")
      ->group(output);
  cli.add_flag("--quiet", o.quiet, "no progress lines")->group(output);
  cli.add_option("--log", o.logPath,
                 "the log of the run's lines (default gaze-validate.log in the user's state "
                 "folder, or in $GAZE_OVERLAY_LOG_DIR); none: no log")
      ->type_name("FILE|none")
      ->group(output);

  const std::string correction = "Correction for this wearer";
  cli.add_option("--fit", o.fitPath, "fit a correction to this run and write it to FILE (JSON)")
      ->type_name("FILE")
      ->group(correction);
  cli.add_option("--correction", o.correctionPath,
                 "apply the correction in FILE to what is read, and show the figures before and "
                 "after it side by side")
      ->type_name("FILE")
      ->group(correction);
  // The 3 s and 1 s named here are set in parseValidateArgs and must be changed together with it.
  cli.add_option("--recenter", o.recenterPath,
                 "one target straight ahead (3 s, after a 1 s countdown): renew the offset of the "
                 "correction in FILE, keeping its other terms; the gaze is taken as the producer "
                 "writes it with FILE applied (add --correction FILE when gaze-validate should "
                 "apply it)")
      ->type_name("FILE")
      ->group(correction);
}

}  // namespace

// Works in a fixed order: declare the options, read the line, apply what --recenter implies, then
// check how the settings go together. The checks come last so that they see the final times.
ParsedCommandLine<ValidateOptions> parseValidateArgs(std::span<const std::string_view> args) {
  ParsedCommandLine<ValidateOptions> parsed;
  // A reference into the result, so the values the options store are already in what is returned.
  ValidateOptions& o = parsed.options;
  CLI::App cli{
      "Shows fixation targets one at a time, head-locked in the headset, reads the shared gaze "
      "block \"EyeTrackingMemmapData\" about every 2 ms (a faster marked tracker at its own "
      "rate), and reports how accurate and precise "
      "the gaze is: a table on standard output, a JSON report with every raw sample and a "
      "picture.\nLook at the centre dot of each target until it moves on.",
      "gaze-validate"};
  prepareCommandLine(
      cli, {{kExitOk, "done"},
            {kExitFailed,
             "no VR runtime, no gaze block, no valid sample, a file that could not be written, "
             "or a correction refused or unreadable (a line says which)"},
            {kExitUsage, "bad arguments"},
            {kValidateExitStopped,
             "stopped early (Ctrl-C or the runtime ended it), with what was measured so far "
             "written"},
            {kValidateExitTooFewMeasured,
             "fewer than half the targets measured (no data, too few samples or head not "
             "tracked), with everything written"}});
  // Must precede both the reading and the cli.count calls below, since CLI11 throws when asked to
  // count an option it does not know.
  addValidateOptions(cli, o);

  if (!takeOutcome(readCommandLine(cli, std::vector<std::string>(args.begin(), args.end())),
                   parsed)) {
    return parsed;
  }
  // Counts are used rather than values, because an explicit --grid 3 looks the same as the
  // default. The size of 1 set below lies outside what --grid accepts, so only --recenter leads to
  // it.
  if (cli.count("--recenter") > 0) {
    if (cli.count("--grid") > 0 || cli.count("--extent") > 0 || cli.count("--fit") > 0) {
      return refuseLine(parsed,
                        "--recenter shows one target straight ahead: it takes no --grid, --extent "
                        "or --fit");
    }
    // One target, quickly: done in well under 10 s.
    o.gridSize = 1;
    // A time given by the user wins over the shorter routine's own. With neither given, the run
    // takes 1 + 3 s, of which 3 - 0.8 = 2.2 s are measured.
    if (cli.count("--seconds") == 0) {
      o.secondsPerTarget = 3.0;
    }
    if (cli.count("--countdown") == 0) {
      o.countdownSeconds = 1.0;
    }
  }
  // These paths are empty by default, so only the count tells an option given an empty name from
  // one not given at all.
  for (const auto& [name, path] :
       {std::pair{"--fit", &o.fitPath}, std::pair{"--correction", &o.correctionPath},
        std::pair{"--recenter", &o.recenterPath}}) {
    if (cli.count(name) > 0 && path->empty()) {
      return refuseLine(parsed, std::string(name) + " needs a file name");
    }
  }
  // Equal times are refused too, as the measured span would be empty. Shortening only the showing
  // can trigger this: --seconds 0.5 fails against the default settle of 0.8.
  if (o.settleSeconds >= o.secondsPerTarget) {
    return refuseLine(parsed, "--settle must be shorter than --seconds: nothing would be measured");
  }
  // No count is needed here: both defaults are non-empty, so an empty path can only have come from
  // the command line.
  for (const std::string* path : {&o.reportPath, &o.picturePath}) {
    if (path->empty()) {
      return refuseLine(parsed, "--report and --picture need a file name");
    }
  }
  return parsed;
}
