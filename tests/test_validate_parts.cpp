// gaze-validate's pure parts: its command line, the target grid and the transform that shows a
// target, and the reports written from a small run.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/validate/target_grid.h"
#include "tools/validate/validate_options.h"
#include "tools/validate/validation_record.h"

namespace {

using ValidateArgs = ParsedCommandLine<ValidateOptions>;

// Takes a vector by value so that a braced list at the call builds it, and parse({}) stands for an
// empty command line. The views point into string literals, which outlive the results.
ValidateArgs parse(std::vector<std::string_view> args) { return parseValidateArgs(args); }

// --- Command line -------------------------------------------------------------------------------

TEST(ValidateArgs, GoodArgumentsGiveTheirSettings) {
  const ValidateArgs defaults = parse({});
  ASSERT_EQ(defaults.status, CommandLineStatus::kRun);
  EXPECT_EQ(defaults.options.gridSize, 3);
  EXPECT_EQ(defaults.options.extentDeg, 10.0);
  EXPECT_EQ(defaults.options.secondsPerTarget, 2.0);
  EXPECT_EQ(defaults.options.settleSeconds, 0.8);
  EXPECT_EQ(defaults.options.pollMs, 2u);

  // Mixes the two ways to give a value: "--extent=15" and a value as the next argument. "+1" shows
  // that a leading plus sign is taken, the seed is 2^64 - 1, the largest 64-bit value, and a
  // countdown of 0 is allowed although an extent of 0 is refused. A settle time of 1 passes here
  // because each target has 3 seconds.
  const ValidateArgs p = parse({"--grid",
                                "5",
                                "--extent=15",
                                "--seconds",
                                "3",
                                "--settle",
                                "+1",
                                "--distance",
                                "1.5",
                                "--seed",
                                "18446744073709551615",
                                "--countdown",
                                "0",
                                "--poll-ms",
                                "1",
                                "--report",
                                "r.json",
                                "--picture",
                                "p.svg",
                                "--assets",
                                "here",
                                "--quiet"});
  ASSERT_EQ(p.status, CommandLineStatus::kRun) << p.text;
  EXPECT_EQ(p.options.gridSize, 5);
  EXPECT_EQ(p.options.extentDeg, 15.0);
  EXPECT_EQ(p.options.secondsPerTarget, 3.0);
  EXPECT_EQ(p.options.settleSeconds, 1.0);
  EXPECT_EQ(p.options.distanceM, 1.5);
  EXPECT_EQ(p.options.seed, 18446744073709551615ull);
  EXPECT_EQ(p.options.countdownSeconds, 0.0);
  EXPECT_EQ(p.options.pollMs, 1u);
  EXPECT_EQ(p.options.reportPath, "r.json");
  EXPECT_EQ(p.options.picturePath, "p.svg");
  EXPECT_EQ(p.options.assetsDir, "here");
  EXPECT_TRUE(p.options.quiet);

  // Help wins over an unknown option that comes before it, though "--bogus" alone is an error.
  EXPECT_EQ(parse({"--bogus", "--help"}).status, CommandLineStatus::kHelp);
}

TEST(ValidateArgs, BadArgumentsAreRefusedWithTheirName) {
  // Each row pairs arguments with the option the message must name. "nan", "inf" and "0x10" are
  // forms the C library's own number parsing takes, so a parser resting on that alone would let
  // them through. In the duplicate row both grid sizes are good, so the repetition itself is
  // refused. A settle time equal to the seconds per target would leave no time to measure.
  const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> cases = {
      {{"--grid", "4"}, "--grid"},
      {{"--grid", "3.0"}, "--grid"},
      {{"--extent", "0"}, "--extent"},
      {{"--extent", "nan"}, "--extent"},
      {{"--extent", "0x10"}, "--extent"},
      {{"--seconds", "inf"}, "--seconds"},
      {{"--seconds", "1", "--settle", "1"}, "--settle"},
      {{"--distance", "0.1"}, "--distance"},
      {{"--seed", "-1"}, "--seed"},
      {{"--poll-ms", "0"}, "--poll-ms"},
      {{"--poll-ms", "51"}, "--poll-ms"},
      {{"--report", ""}, "--report"},
      {{"--grid", "3", "--grid", "5"}, "--grid"},
      {{"--bogus"}, "--bogus"},
      {{"--extent"}, "--extent"},
  };
  for (const auto& [args, name] : cases) {
    const ValidateArgs p = parse(args);
    EXPECT_EQ(p.status, CommandLineStatus::kError) << args[0];
    // The expected name is not always the first argument: for "--seconds 1 --settle 1" the message
    // must name "--settle", the option that breaks the rule.
    EXPECT_NE(p.text.find(name), std::string::npos) << p.text;
  }
}

// --- Targets ------------------------------------------------------------------------------------

TEST(TargetGrid, EveryDirectionOnceInAnOrderTheSeedFixes) {
  for (const int size : {3, 5}) {
    const std::vector<GridTarget> grid = shuffledGrid(size, 10.0, 1);
    ASSERT_EQ(grid.size(), static_cast<std::size_t>(size * size));
    std::set<std::pair<double, double>> seen;
    for (const GridTarget& t : grid) {
      // The set compares doubles exactly, so the grid must produce exactly -10.0, 0.0 and 10.0 for
      // the lookups after the loop to succeed; a value off by rounding would be missed.
      seen.insert({t.yawDeg, t.pitchDeg});
      // The angles stored with a target and its direction vector must agree, since the target is
      // shown by one and reported by the other; the free functions turn the vector back into
      // angles.
      EXPECT_NEAR(yawDeg(t.direction), t.yawDeg, 1e-9);
      EXPECT_NEAR(pitchDeg(t.direction), t.pitchDeg, 1e-9);
      EXPECT_LE(std::fabs(t.yawDeg), 10.0);
    }
    EXPECT_EQ(seen.size(), grid.size());
    EXPECT_TRUE(seen.count({-10.0, 10.0}) && seen.count({0.0, 0.0}) && seen.count({10.0, -10.0}));
  }
  // Reduces a 3 by 3 grid to its angle pairs in showing order, so that two orders can be compared
  // as plain vectors.
  const auto order = [](std::uint64_t seed) {
    std::vector<std::pair<double, double>> o;
    for (const GridTarget& t : shuffledGrid(3, 10.0, seed)) {
      o.push_back({t.yawDeg, t.pitchDeg});
    }
    return o;
  };
  EXPECT_EQ(order(7), order(7));
  EXPECT_NE(order(1), order(2));
  // The default order is part of what a report means: pinned, so that it never changes quietly.
  const std::vector<std::pair<double, double>> first = {
      {10, 10}, {0, 0}, {-10, 0}, {-10, 10}, {-10, -10}, {10, -10}, {0, 10}, {0, -10}, {10, 0}};
  // The tests below also lean on this order: with seed 1, grid[0] is at yaw 10, pitch 10, grid[1]
  // is the centre and grid[2] is at yaw -10, pitch 0.
  EXPECT_EQ(order(1), first);
}

TEST(TargetTransform, PutsTheQuadAlongTheDirectionFacingTheEyesAndLevel) {
  // The last two pairs are the hard ones. Looking almost or exactly straight up or down, the
  // direction is parallel to the vertical, so a sideways axis made from a cross product of the two
  // would shrink to nothing; the transform must still give a level axis of length 1.
  for (const auto& [yaw, pitch] :
       std::vector<std::pair<double, double>>{{0, 0}, {10, -10}, {-25, 30}, {0, 89.9}, {0, -90}}) {
    const Dir3 d = directionFromYawPitch(yaw, pitch);
    const Transform34 t = transformFacingEyes(d, 2.0);
    // The matrix is indexed row first, so each of the first three columns is one of the quad's
    // axes and the fourth is its position.
    const Dir3 x{t.m[0][0], t.m[1][0], t.m[2][0]};
    const Dir3 y{t.m[0][1], t.m[1][1], t.m[2][1]};
    const Dir3 z{t.m[0][2], t.m[1][2], t.m[2][2]};
    EXPECT_NEAR(t.m[0][3], 2.0 * d.x, 1e-6);
    EXPECT_NEAR(t.m[1][3], 2.0 * d.y, 1e-6);
    EXPECT_NEAR(t.m[2][3], 2.0 * d.z, 1e-6);
    EXPECT_NEAR(dot(z, d), -1.0, 1e-6);  // its front toward the eyes
    EXPECT_NEAR(dot(x, y), 0.0, 1e-6);
    EXPECT_NEAR(length(x), 1.0, 1e-6);
    // With x of length 1 and at right angles to y, the cross product has length 1 only if y has
    // length 1 too, so this also rules out a stretched y axis.
    EXPECT_NEAR(length(cross(x, y)), 1.0, 1e-6);
    EXPECT_GT(dot(cross(x, y), z), 0.0);  // a rotation, not a mirror
    EXPECT_NEAR(x.y, 0.0, 1e-6);          // level
  }
}

// --- Reports ------------------------------------------------------------------------------------

// Two targets, the second one stopped early; the first with a steady sample, the second without.
ValidationRecord smallRun(bool marked) {
  // Built by hand so that the figures are known beforehand. Target 1 is shown from 1.0 s to 3.0 s
  // and measured from 1.8 s; target 2 is shown from 3.0 s to 3.9 s and measured from 3.8 s, which
  // leaves it only ten reads.
  ValidationRecord record;
  record.options.reportPath = "unused";
  record.startNs = 1'000'000'000;
  const std::vector<GridTarget> grid = shuffledGrid(3, 10.0, 1);
  for (int i = 0; i < 2; ++i) {
    ShownTarget s;
    s.target = grid[i];
    s.shownNs = record.startNs + i * 2'000'000'000ll;
    s.endNs = s.shownNs + (i == 0 ? 2'000'000'000ll : 900'000'000ll);
    s.measureFromNs = s.shownNs + 800'000'000;
    s.measureToNs = s.endNs;
    record.shown.push_back(s);
  }
  for (std::int64_t t = record.startNs; t < record.startNs + 2'900'000'000ll; t += 10'000'000) {
    GazeRead r;
    r.readNs = t;
    // Reads are valid for the first 2 s only, so all ten in the second target's window are invalid
    // and its loss is 100 %.
    r.valid = t < record.startNs + 2'000'000'000ll;
    r.marked = marked;
    // One degree of yaw to the right of the first target. The table gives this as +1.00 because it
    // is a difference of yaw; the angle between the two directions is smaller at pitch 10, about 1
    // * cos(10) = 0.98 degrees.
    r.dir = directionFromYawPitch(grid[0].yawDeg + 1.0, grid[0].pitchDeg);
    // One new counter per read, from 0 to 289, so no read repeats a sample. The counters are
    // filled in even when the run is unmarked, which leaves the mark as the only difference
    // between the two runs.
    r.counter = static_cast<std::uint64_t>((t - record.startNs) / 10'000'000);
    r.sampleNs = t;
    record.reads.push_back(r);
  }
  record.stopReason = "a stop request";
  return record;
}

// Binary mode keeps the bytes as written. A file that can't be opened gives an empty string, so
// the caller's searches fail instead of this function.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Json::Value parseReport(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
  // function that returns one.
  EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
  return root;
}

TEST(ValidationReports, SayWhatTheFiguresRestOnAndRefuseUnwritablePaths) {
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked" : "unmarked");
    const ValidationRecord record = smallRun(marked);
    const RunFigures figures = computeFigures(record.reads, measuredWindows(record));
    const std::string table = formatTable(record, figures);
    EXPECT_NE(table.find("\n1 "), std::string::npos) << table;
    EXPECT_NE(table.find("\nall "), std::string::npos) << table;
    EXPECT_NE(table.find("+1.00"), std::string::npos) << table;   // the horizontal offset
    EXPECT_NE(table.find("100.0%"), std::string::npos) << table;  // the second target: all lost
    EXPECT_NE(table.find("Stopped early"), std::string::npos);
    // Compares two truths, so it checks both directions: the word must be there for an unmarked
    // run and must be absent for a marked one.
    EXPECT_EQ(table.find("estimates") != std::string::npos, !marked) << table;

    const std::string json = testing::TempDir() + "validate-report.json";
    const std::string svg = testing::TempDir() + "validate-picture.svg";
    std::string error;
    ASSERT_TRUE(writeJsonReport(json, record, figures, error)) << error;
    ASSERT_TRUE(writeSvgPicture(svg, record, figures, error)) << error;
    const std::string report = readFile(json);
    // A missing key would also read as false here; the text search that follows proves that the
    // key is really written.
    EXPECT_FALSE(parseReport(json)["completed"].asBool());
    EXPECT_NE(report.find("\"completed\" : false"), std::string::npos);
    EXPECT_NE(report.find(marked ? "\"exactSamples\" : true" : "\"exactSamples\" : false"),
              std::string::npos);
    EXPECT_NE(report.find("\"samples\""), std::string::npos);
    const std::string picture = readFile(svg);
    // rfind from position 0 can match only at the very start, so nothing may come before the svg
    // element.
    EXPECT_EQ(picture.rfind("<svg", 0), 0u);
    EXPECT_NE(picture.find("</svg>"), std::string::npos);
    std::remove(json.c_str());
    std::remove(svg.c_str());

    // The folder doesn't exist and the writers must not create it; both have to return false,
    // whatever the file's extension.
    const std::string nowhere = testing::TempDir() + "no-such-folder/report.json";
    EXPECT_FALSE(writeJsonReport(nowhere, record, figures, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(writeSvgPicture(nowhere, record, figures, error));
  }
}

// The picture tells per target what the table tells: its figures beside it, the offset in words,
// a head the runtime lost, and in the strip of the run's time a blink apart from a drop-out.
TEST(ValidationReports, ThePictureShowsEachTargetsFiguresAndTellsBlinksFromDropOuts) {
  ValidationRecord record;
  record.startNs = 1'000'000'000;
  record.options.seed = 42;
  const std::vector<GridTarget> grid = shuffledGrid(3, 10.0, 1);
  for (int i = 0; i < 2; ++i) {
    ShownTarget s;
    s.target = grid[i];
    s.shownNs = record.startNs + i * 2'000'000'000ll;
    s.endNs = s.shownNs + 2'000'000'000ll;
    s.measureFromNs = s.shownNs + 500'000'000;
    s.measureToNs = s.endNs;
    s.headChecks = 10;
    s.headLostChecks = i == 1 ? 4 : 0;
    record.shown.push_back(s);
  }
  // 2.5 deg left of and 0.5 deg below each target; no sample from 0.8 s to 1.0 s (a blink) and
  // from 2.8 s to 3.8 s (a drop-out).
  std::uint64_t counter = 0;
  // 800 reads, 5 ms apart. Each window holds 300 of them: the first loses 40 to the blink, about
  // 13.3 %, and the second 200 to the drop-out, about 66.7 %.
  for (std::int64_t t = record.startNs; t < record.startNs + 4'000'000'000ll; t += 5'000'000) {
    const std::int64_t ms = (t - record.startNs) / 1'000'000;
    const GridTarget& target = grid[ms < 2000 ? 0 : 1];
    GazeRead r;
    r.readNs = t;
    r.valid = !(ms >= 800 && ms < 1000) && !(ms >= 2800 && ms < 3800);
    r.marked = true;
    // ms is a multiple of 5, so ms % 3 runs 0, 2, 1 and the yaw offset steps through -2.50, -2.40
    // and -2.45. That small jitter gives the sample-to-sample figure something to measure, while
    // the pitch offset stays at exactly -0.5.
    r.dir = directionFromYawPitch(target.yawDeg - 2.5 + (ms % 3) * 0.05, target.pitchDeg - 0.5);
    // The counter stands still through a gap, as it does when no new sample comes, and goes on
    // from the same number after it.
    r.counter = r.valid ? ++counter : counter;
    r.sampleNs = t;
    record.reads.push_back(r);
  }
  const RunFigures figures = computeFigures(record.reads, measuredWindows(record));
  const std::string path = testing::TempDir() + "validate-picture-figures.svg";
  std::string error;
  ASSERT_TRUE(writeSvgPicture(path, record, figures, error)) << error;
  const std::string picture = readFile(path);
  std::remove(path.c_str());

  // Starts after the leftward figure, which the jitter brings to about 2.45; the downward one is
  // constant and can be matched in full.
  EXPECT_NE(picture.find("left, 0.50 down"), std::string::npos);
  EXPECT_NE(picture.find("seed 42"), std::string::npos);
  EXPECT_NE(picture.find("the producer marks its samples"), std::string::npos);
  EXPECT_NE(picture.find("2 degrees wide"), std::string::npos);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Figures& f = figures.targets[i];
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(f.accuracyDeg && f.rmsS2sDeg && f.lossShare);
    char label[80];
    // The label is built from the computed figures, not from fixed numbers, so the test holds the
    // picture to the same values the table gets. Targets are numbered from 1 in the picture and
    // from 0 here.
    std::snprintf(label, sizeof label, "%zu: %.2f deg off", i + 1, *f.accuracyDeg);
    EXPECT_NE(picture.find(label), std::string::npos) << label;
    std::snprintf(label, sizeof label, "loss %.1f %%, n %zu", *f.lossShare * 100.0, f.samples);
    EXPECT_NE(picture.find(label), std::string::npos) << label;
  }
  EXPECT_NE(picture.find("head lost 4 of 10"), std::string::npos);
  EXPECT_NE(picture.find("stroke-dasharray"), std::string::npos);  // its ring
  // The strip: one blink, and the long gap as a drop-out.
  const std::size_t blinks = [&] {
    // Counts each use of the blink colour. The 200 ms gap must be drawn in it and the 1000 ms gap
    // must not, or the count would go past two.
    std::size_t count = 0;
    for (std::size_t at = picture.find("#e0a000"); at != std::string::npos;
         at = picture.find("#e0a000", at + 1)) {
      ++count;
    }
    return count;
  }();
  EXPECT_EQ(blinks, 2u);  // the blink and its key
  EXPECT_NE(picture.find("a drop-out"), std::string::npos);
  // The panels' scale fits the clusters 2.5 degrees off their targets.
  EXPECT_NE(picture.find("at one scale (\xC2\xB1"
                         "3 deg around it)"),
            std::string::npos);
}

TEST(ValidationReports, ListEachTargetsFirstReadAndSayWhatEachFigureMeans) {
  // A producer at 30 ms read every 10 ms, three targets of 1 s: the second target's first read
  // repeats the sample the first target's last read saw, and the third's first 50 ms have no
  // sample; both first reads are listed all the same.
  ValidationRecord record;
  record.startNs = 5'000'000'000;
  const std::vector<GridTarget> grid = shuffledGrid(3, 10.0, 1);
  for (int i = 0; i < 3; ++i) {
    ShownTarget s;
    s.target = grid[i];
    s.shownNs = record.startNs + i * 1'000'000'000ll;
    s.endNs = s.shownNs + 1'000'000'000ll;
    s.measureFromNs = s.shownNs + 300'000'000;
    s.measureToNs = s.endNs;
    record.shown.push_back(s);
  }
  for (std::int64_t t = 0; t < 3'000'000'000; t += 10'000'000) {
    GazeRead r;
    r.readNs = record.startNs + t;
    r.valid = t < 2'000'000'000 || t >= 2'050'000'000;
    r.marked = true;
    // Each sample lasts three reads. The read at 990 ms gives 995 / 30 = 33 and the one at 1000 ms
    // gives 1005 / 30 = 33, so sample 33 spans the change of target; 34 first shows at 1020 ms.
    r.counter = static_cast<std::uint64_t>((t + 5'000'000) / 30'000'000);
    r.sampleNs = record.startNs + static_cast<std::int64_t>(r.counter) * 30'000'000;
    const GridTarget& shown = grid[static_cast<std::size_t>(t / 1'000'000'000)];
    r.dir = directionFromYawPitch(shown.yawDeg + 0.5, shown.pitchDeg);
    record.reads.push_back(r);
  }
  const RunFigures figures = recordFigures(record);
  const std::string path = testing::TempDir() + "validate-first-reads.json";
  std::string error;
  ASSERT_TRUE(writeJsonReport(path, record, figures, error)) << error;
  const Json::Value report = parseReport(path);
  std::remove(path.c_str());

  const Json::Value& first = report["targets"][0]["samples"];
  const Json::Value& second = report["targets"][1]["samples"];
  // The size is unsigned, so taking the last entry of an empty list would index far out of range;
  // this check comes first.
  ASSERT_GT(first.size(), 0u);
  ASSERT_GT(second.size(), 0u);
  // Times in the report are milliseconds from the run's start: the 5 s of startNs are taken off.
  EXPECT_EQ(second[0]["t"].asDouble(), 1000.0);
  EXPECT_EQ(second[0]["counter"], first[first.size() - 1]["counter"]);
  EXPECT_TRUE(second[0]["again"].asBool());
  // Every other listed read is a sample's first: one per counter.
  EXPECT_EQ(first.size() + second.size(), 67u + 1u);
  const Json::Value& third = report["targets"][2]["samples"];
  ASSERT_GT(third.size(), 1u);
  // The invalid read at 2000 ms is listed because it is the target's first; those from 2010 to
  // 2040 ms are left out, and the next entry is the first valid one.
  EXPECT_EQ(third[0]["t"].asDouble(), 2000.0);
  EXPECT_FALSE(third[0]["usable"].asBool());
  EXPECT_EQ(third[1]["t"].asDouble(), 2050.0);
  EXPECT_TRUE(third[1]["usable"].asBool());

  EXPECT_EQ(report["version"].asInt(), 2);
  EXPECT_EQ(report["targets"][0]["state"].asString(), "measured");
  EXPECT_EQ(report["targetsNotMeasured"].asUInt(), 0u);
  EXPECT_NEAR(report["summary"]["horizontalDeg"].asDouble(), 0.5, 1e-6);
  for (const char* figure : {"accuracyDeg", "meanAngleDeg", "rmsS2sDeg", "sdDeg", "bceaDeg2",
                             "rateHz", "effectiveRateHz", "readerMissed", "usedSamples"}) {
    // isMember is true for a key whose value is null as well, so this asks that every figure is
    // named and defined, not that it has a value.
    EXPECT_TRUE(report["definitions"].isMember(figure)) << figure;
    EXPECT_TRUE(report["summary"].isMember(figure)) << figure;
  }
  // The rate is the producer's, one sample every 30 ms, or 33.3 Hz; counting reads instead would
  // give 100 Hz.
  EXPECT_NEAR(report["summary"]["rateHz"].asDouble(), 1000.0 / 30.0, 1e-3);
}

}  // namespace
