// The gaze publisher's pure parts: its command line, its patterns, what it writes when, and its
// input lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/units.h"
#include "tools/publish/gaze_patterns.h"
#include "tools/publish/publish_input.h"
#include "tools/publish/publish_options.h"
#include "tools/publish/publisher.h"

namespace {

using platform::kPi;

using ParsedArgs = ParsedCommandLine<PublishOptions>;

// The views do not own their text. The tests pass string literals, which live as long as the
// program, so no view outlives its characters.
ParsedArgs parse(std::vector<std::string_view> args) { return parsePublishArgs(args); }

// The squares are summed in double, so the result carries the rounding of the float components but
// adds next to none of its own.
double lengthOf(Vec3 v) {
  return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

// The angle in degrees between `v` and straight ahead (0, 0, -1).
double offAheadDeg(Vec3 v) { return std::acos(-v.z / lengthOf(v)) * 180.0 / kPi; }

// Compares component by component without normalising, so a direction of the wrong length fails
// too. The checks are non-fatal and report these lines, so callers in loops set a SCOPED_TRACE to
// tell their cases apart.
void expectVecNear(Vec3 actual, Vec3 expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// --- Command line -------------------------------------------------------------------------------

TEST(PublishArgs, GoodArgumentListsGiveTheirSettings) {
  {
    // An empty command line is a valid run, and these expectations pin the defaults that the other
    // option tests build on.
    const ParsedArgs p = parse({});
    ASSERT_EQ(p.status, CommandLineStatus::kRun);
    EXPECT_FALSE(p.options.readStdin);
    EXPECT_EQ(p.options.pattern, GazePattern::kFixed);
    expectVecNear(p.options.direction, {0, 0, -1});
    EXPECT_EQ(p.options.validWord, 1);
    EXPECT_DOUBLE_EQ(p.options.rateHz, 90.0);
    EXPECT_FALSE(p.options.durationSeconds.has_value());
  }
  {
    // Mixes both spellings of a value, the next argument and the one after an equals sign. The
    // -0.25 and -1 must be taken as values although they begin with a dash like an option.
    const ParsedArgs p = parse({"--dir", "0.5", "-0.25", "+2", "--rate=30", "--valid", "-1",
                                "--duration", "2.5", "--start-delay=3", "--quiet"});
    ASSERT_EQ(p.status, CommandLineStatus::kRun) << p.text;
    // The direction is kept as typed: its length here is about 2.08, and parsing must not scale it
    // to 1.
    expectVecNear(p.options.direction, {0.5f, -0.25f, 2.0f});
    EXPECT_DOUBLE_EQ(p.options.rateHz, 30.0);
    EXPECT_EQ(p.options.validWord, -1);
    EXPECT_DOUBLE_EQ(*p.options.durationSeconds, 2.5);
    EXPECT_DOUBLE_EQ(p.options.startDelaySeconds, 3.0);
    EXPECT_TRUE(p.options.quiet);
  }
  {
    // The resume time has to lie after the pause time, as 2 does after 1 here; equal or reversed
    // times are refused in the table of bad lists.
    const ParsedArgs p = parse({"--pattern", "saccade", "--amplitude", "20", "--period", "1.5",
                                "--pause-after", "1", "--resume-after", "2", "--replace"});
    ASSERT_EQ(p.status, CommandLineStatus::kRun) << p.text;
    EXPECT_EQ(p.options.pattern, GazePattern::kSaccade);
    EXPECT_DOUBLE_EQ(p.options.shape.amplitudeDeg, 20.0);
    EXPECT_DOUBLE_EQ(p.options.shape.periodSeconds, 1.5);
    EXPECT_DOUBLE_EQ(*p.options.pauseAfterSeconds, 1.0);
    EXPECT_DOUBLE_EQ(*p.options.resumeAfterSeconds, 2.0);
    EXPECT_TRUE(p.options.replace);
  }
  {
    // The refused pause is at 0 seconds, so the check has to look at whether the option was given,
    // not at whether its value is non-zero.
    const ParsedArgs p = parse({"--stdin", "--valid", "2147483647", "--pause-after", "0"});
    EXPECT_EQ(p.status, CommandLineStatus::kError);  // pauses with --stdin come from the input
    // This direction equals the default, so only the presence of --dir can cause the refusal;
    // comparing values would let it through.
    const ParsedArgs q = parse({"--stdin", "--valid", "2147483647", "--dir", "0", "0", "-1"});
    EXPECT_EQ(q.status, CommandLineStatus::kError);
    const ParsedArgs r = parse({"--stdin", "--valid", "2147483647"});
    ASSERT_EQ(r.status, CommandLineStatus::kRun) << r.text;
    EXPECT_TRUE(r.options.readStdin);
    EXPECT_EQ(r.options.validWord, 2147483647);
  }
  // Numbers are decimal: a leading zero is not octal.
  const ParsedArgs decimal = parse({"--valid=010"});
  // Read as octal, 010 would give 8, so the expected 10 tells the two readings apart.
  ASSERT_EQ(decimal.status, CommandLineStatus::kRun) << decimal.text;
  EXPECT_EQ(decimal.options.validWord, 10);
  // A pause with no resume lasts to the end.
  const ParsedArgs p = parse({"--pause-after", "4"});
  ASSERT_EQ(p.status, CommandLineStatus::kRun) << p.text;
  EXPECT_FALSE(p.options.resumeAfterSeconds.has_value());
}

// Each list pairs the request with something that is an error by itself, such as a rate of 0 or an
// unknown option. The request has to win over that error, wherever it stands in the list.
TEST(PublishArgs, HelpIsAnsweredWhateverElseIsThere) {
  EXPECT_EQ(parse({"--help"}).status, CommandLineStatus::kHelp);
  EXPECT_EQ(parse({"--rate", "0", "-h"}).status, CommandLineStatus::kHelp);
  const std::string help = parse({"--help"}).text;
  EXPECT_NE(help.find("--pause-after SEC"), std::string::npos) << help;
  EXPECT_EQ(help.back(), '\n');
  EXPECT_EQ(parse({"--bogus", "--version"}).status, CommandLineStatus::kVersion);
}

TEST(PublishArgs, BadArgumentListsAreRefusedWithTheReason) {
  // The reason is matched as a fragment of the message, so the wording around it can change
  // without breaking a case.
  struct Case {
    std::vector<std::string_view> args;
    const char* reasonPart;
  };
  // Some values fail only because of how they are converted. 4294967296 is 2 to the 32nd and would
  // wrap to 0 if cut to 32 bits; 1e39 fits a double but exceeds the largest float, about 3.4e38.
  // The words nan and inf are refused as not being numbers, even though common parsers accept
  // them. A pause and resume both at 2 are refused as well, since the window between them would be
  // empty.
  const Case cases[] = {
      {{"extra"}, "unexpected argument"},
      {{"-r", "30"}, "unexpected argument"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--rate"}, "--rate: 1 required"},
      {{"--rate", "fast"}, "needs a number"},
      {{"--rate", "0"}, "out of range"},
      {{"--rate", "-5"}, "out of range"},
      {{"--rate", "1001"}, "out of range"},
      {{"--rate", "nan"}, "needs a number"},
      {{"--rate", "inf"}, "needs a number"},
      {{"--rate", "30hz"}, "needs a number"},
      {{"--rate", "0x10"}, "needs a number"},
      {{"--rate", ""}, "needs a number"},
      {{"--rate", "30", "--rate", "60"}, "--rate: At Most 1"},
      {{"--duration", "0"}, "out of range"},
      {{"--start-delay", "-1"}, "out of range"},
      {{"--period", "0"}, "out of range"},
      {{"--amplitude", "81", "--pattern", "circle"}, "out of range"},
      {{"--valid", "1.5"}, "32-bit integer"},
      {{"--valid", "4294967296"}, "32-bit integer"},
      {{"--dir", "0", "0"}, "--dir: At least 3"},
      {{"--dir", "0", "x", "-1"}, "three numbers"},
      {{"--dir", "1e39", "0", "-1"}, "three numbers"},
      {{"--dir=0", "0", "-1"}, "three values"},
      {{"--quiet=yes"}, "disallowed flag override"},
      {{"--quiet", "--quiet"}, "--quiet: At Most 1"},
      {{"--"}, "unknown option --"},
      {{"--pattern", "spiral"}, "circle, sweep or saccade"},
      {{"--pattern", "circle", "--dir", "0", "0", "-1"}, "cannot be combined"},
      {{"--stdin", "--pattern", "sweep"}, "cannot be combined"},
      {{"--amplitude", "10"}, "moving pattern"},
      {{"--pattern", "fixed", "--period", "2"}, "moving pattern"},
      {{"--resume-after", "2"}, "needs --pause-after"},
      {{"--pause-after", "2", "--resume-after", "2"}, "later than"},
      {{"--pause-after", "3", "--resume-after", "1"}, "later than"},
  };
  for (const Case& c : cases) {
    // The joined arguments name the failing row in the test output, as the rows have no titles of
    // their own.
    std::string joined;
    for (auto a : c.args) joined += std::string(a) + " ";
    SCOPED_TRACE(joined);
    const ParsedArgs p = parse(c.args);
    EXPECT_EQ(p.status, CommandLineStatus::kError);
    EXPECT_NE(p.text.find(c.reasonPart), std::string::npos) << p.text;
  }
}

// --- Patterns -----------------------------------------------------------------------------------

TEST(GazePatterns, MovingPatternsGiveUnitDirectionsThatRepeatEachPeriod) {
  // The fixed pattern is left out because it has no cycle to repeat; it is checked on its own
  // further down.
  const GazePattern patterns[] = {GazePattern::kCircle, GazePattern::kSweep, GazePattern::kSaccade};
  for (const GazePattern pattern : patterns) {
    // Zero is the degenerate case with no swing, and 80 is close to the limit, since the command
    // line refuses 81.
    for (const double amplitude : {0.0, 15.0, 80.0}) {
      const PatternShape shape{amplitude, 2.0};
      SCOPED_TRACE(testing::Message() << "pattern " << int(pattern) << " amplitude " << amplitude);
      // The step does not divide the 2 s period evenly, so the second cycle is sampled at other
      // phases than the first.
      for (double t = 0.0; t < 4.0; t += 0.0371) {
        const Vec3 now = patternDirection(pattern, shape, t);
        EXPECT_NEAR(lengthOf(now), 1.0, 1e-6);
        // A cycle later, the same direction (away from the saccade's jump instants).
        const double inCycle = std::fmod(t, 0.4);
        // Five fixations share the 2 s period, so a jump falls every 0.4 s. Near one, rounding in
        // t + 2.0 could put the two times on opposite sides of the jump, so 1 ms on either side is
        // skipped.
        if (pattern == GazePattern::kSaccade && (inCycle < 1e-3 || inCycle > 0.399)) continue;
        expectVecNear(patternDirection(pattern, shape, t + 2.0), now, 1e-4f);
      }
    }
  }
}

TEST(GazePatterns, CircleKeepsItsAngleAndGoesRound) {
  const PatternShape shape{15.0, 4.0};
  // The angle off straight ahead is constant all the way round, so the amplitude is the radius of
  // the circle and not its full width.
  for (double t = 0.0; t < 4.0; t += 0.1) {
    EXPECT_NEAR(offAheadDeg(patternDirection(GazePattern::kCircle, shape, t)), 15.0, 1e-3);
  }
  const Vec3 start = patternDirection(GazePattern::kCircle, shape, 0.0);
  const Vec3 quarter = patternDirection(GazePattern::kCircle, shape, 1.0);
  const Vec3 half = patternDirection(GazePattern::kCircle, shape, 2.0);
  // At 15 degrees the sideways part is sin 15, about 0.259, so the 0.25 threshold passes only when
  // nearly the whole offset points that way.
  EXPECT_GT(start.x, 0.25f);  // starts to the right
  EXPECT_NEAR(start.y, 0.0f, 1e-6f);
  EXPECT_GT(quarter.y, 0.25f);  // then up
  EXPECT_LT(half.x, -0.25f);    // then left
}

TEST(GazePatterns, SweepSwingsSideToSideAtItsAmplitude) {
  const PatternShape shape{20.0, 4.0};
  struct Case {
    double tSeconds;
    double yawDeg;  // positive to the right
  };
  // With a 4 s period each second is a quarter cycle: centre, full right, centre, full left,
  // centre. The amplitude is therefore reached on each side, making the whole swing 40 degrees.
  const Case cases[] = {{0.0, 0.0}, {1.0, 20.0}, {2.0, 0.0}, {3.0, -20.0}, {4.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tSeconds);
    const Vec3 d = patternDirection(GazePattern::kSweep, shape, c.tSeconds);
    // Straight ahead is negative z, so z is negated to give a yaw of 0 there and positive angles
    // towards positive x.
    EXPECT_NEAR(std::atan2(d.x, -d.z) * 180.0 / kPi, c.yawDeg, 1e-3);
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
  }
}

TEST(GazePatterns, SaccadeHoldsEachFixationThenJumps) {
  const PatternShape shape{10.0, 5.0};  // five fixations of 1 s each
  std::vector<Vec3> fixations;
  // The times i + 0.05 and i + 0.95 stay inside one fixation only while the 5 s period gives each
  // fixation 1 s. If kSaccadeFixations changes, the period above must change with it.
  for (int i = 0; i < kSaccadeFixations; ++i) {
    const Vec3 early = patternDirection(GazePattern::kSaccade, shape, i + 0.05);
    const Vec3 late = patternDirection(GazePattern::kSaccade, shape, i + 0.95);
    expectVecNear(early, late);
    fixations.push_back(early);
  }
  expectVecNear(fixations[0], {0, 0, -1});
  // Compares neighbours within one cycle; the jump from the last fixation back to the first is not
  // covered here.
  for (std::size_t i = 1; i < fixations.size(); ++i) {
    // Every jump is a real one, at least the amplitude.
    const Vec3 a = fixations[i - 1];
    const Vec3 b = fixations[i];
    // The dot product equals the cosine only because both directions have length 1, which the test
    // of the moving patterns checks.
    const double cosine = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
    // Rounding can push the cosine slightly above 1, where acos gives NaN, hence the clamp. The
    // limit of 9.9 leaves a little room below the 10 degree amplitude.
    EXPECT_GT(std::acos(std::min(1.0, cosine)) * 180.0 / kPi, 9.9) << i;
  }
}

TEST(GazePatterns, FixedAndDirectionFromAngles) {
  // Neither the shape nor the time matters for the fixed pattern. It gives straight ahead here; a
  // direction set in the options is applied by timedSample instead.
  expectVecNear(patternDirection(GazePattern::kFixed, PatternShape{}, 12.0), {0, 0, -1});
  const float h = static_cast<float>(std::sqrt(0.5));
  // The first angle is yaw, positive to the right, and the second is pitch, positive upwards.
  expectVecNear(directionFromAngles(90.0, 0.0), {1, 0, 0});
  expectVecNear(directionFromAngles(-45.0, 0.0), {-h, 0, -h});
  expectVecNear(directionFromAngles(0.0, 45.0), {0, h, -h});
}

// --- What the timed sources write ---------------------------------------------------------------

TEST(TimedSample, DurationAndPauseWindow) {
  PublishOptions options;
  options.direction = {0.0f, 0.0f, -2.0f};
  options.validWord = 1;
  options.durationSeconds = 5.0;
  options.pauseAfterSeconds = 1.0;
  options.resumeAfterSeconds = 2.0;
  struct Case {
    double tSeconds;
    bool finished;
    bool paused;
    std::int32_t validWord;
  };
  // Both windows include their start and exclude their end: 1.0 is already paused, 2.0 is running
  // again, and 5.0 is already finished. A pause changes the valid word to 0 but leaves the
  // direction as it was.
  const Case cases[] = {{0.0, false, false, 1},  {0.999, false, false, 1}, {1.0, false, true, 0},
                        {1.999, false, true, 0}, {2.0, false, false, 1},   {4.999, false, false, 1},
                        {5.0, true, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tSeconds);
    const TimedSample s = timedSample(options, c.tSeconds);
    EXPECT_EQ(s.finished, c.finished);
    // Once the run is finished the other fields are not checked, so the last row's values for them
    // carry no meaning.
    if (c.finished) continue;
    EXPECT_EQ(s.paused, c.paused);
    EXPECT_EQ(s.validWord, c.validWord);
    expectVecNear(s.direction, {0, 0, -2});  // written as given; readers normalise
  }

  // With no resume time the pause has no end, so 4.0 is paused although it lay past the old resume
  // time. It must stay below the 5 s duration, or the run would be finished instead.
  options.resumeAfterSeconds.reset();
  EXPECT_TRUE(timedSample(options, 4.0).paused);
  options.pauseAfterSeconds.reset();
  options.validWord = 7;
  EXPECT_EQ(timedSample(options, 4.0).validWord, 7);
  // A moving pattern takes the place of options.direction, and the 15 degrees come from the
  // default amplitude.
  options.pattern = GazePattern::kCircle;
  EXPECT_NEAR(offAheadDeg(timedSample(options, 0.3).direction), 15.0, 1e-3);
}

// --- Input lines --------------------------------------------------------------------------------

TEST(PublishInput, LinesAreReadAsSamplesCommandsOrRefused) {
  // An empty validWord means the line gave none, which differs from giving 0: applyInputLine then
  // falls back to the default word.
  struct Case {
    std::string_view line;
    InputKind kind;
    Vec3 direction;
    std::optional<std::int32_t> validWord;
  };
  // The line ending is optional and may be LF or CRLF, and blanks or tabs may surround the
  // numbers. A comment must take up the whole line, commands match exactly and in lower case, and
  // a fourth value must be an integer, so 1.0 is refused there.
  const Case cases[] = {
      {"0 0 -1\n", InputKind::kSample, {0, 0, -1}, std::nullopt},
      {"  0.5\t-0.25  -1e0 \r\n", InputKind::kSample, {0.5f, -0.25f, -1}, std::nullopt},
      {"+1 2 3", InputKind::kSample, {1, 2, 3}, std::nullopt},
      {"1 2 3 0", InputKind::kSample, {1, 2, 3}, 0},
      {"1 2 3 -1\n", InputKind::kSample, {1, 2, 3}, -1},
      {"pause\n", InputKind::kPause, {}, std::nullopt},
      {"resume\r\n", InputKind::kResume, {}, std::nullopt},
      {"", InputKind::kSkip, {}, std::nullopt},
      {"   \n", InputKind::kSkip, {}, std::nullopt},
      {"# a comment 1 2 3\n", InputKind::kSkip, {}, std::nullopt},
      {"1 2\n", InputKind::kBad, {}, std::nullopt},
      {"1 2 x\n", InputKind::kBad, {}, std::nullopt},
      {"nan 0 -1", InputKind::kBad, {}, std::nullopt},
      {"inf 0 -1", InputKind::kBad, {}, std::nullopt},
      {"1e39 0 -1", InputKind::kBad, {}, std::nullopt},
      {"1,2,3", InputKind::kBad, {}, std::nullopt},
      {"1 2 3 1.0", InputKind::kBad, {}, std::nullopt},
      {"1 2 3 4 5", InputKind::kBad, {}, std::nullopt},
      {"1 2 3 # note", InputKind::kBad, {}, std::nullopt},
      {"pause now", InputKind::kBad, {}, std::nullopt},
      {"PAUSE", InputKind::kBad, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const InputLine line = parseInputLine(c.line);
    EXPECT_EQ(line.kind, c.kind);
    // A refused line must carry a reason, because the publisher prints it when it reports the
    // skipped line.
    if (c.kind == InputKind::kBad) {
      EXPECT_FALSE(line.error.empty());
    }
    if (c.kind != InputKind::kSample) continue;
    expectVecNear(line.direction, c.direction);
    EXPECT_EQ(line.validWord, c.validWord);
  }
}

TEST(PublishInput, PauseWithdrawsTheSampleUntilResume) {
  InputState state;
  const std::int32_t defaultWord = 1;
  // The result says whether the line changed anything that needs writing, not whether the line was
  // understood.
  auto apply = [&](std::string_view text) {
    return applyInputLine(state, parseInputLine(text), defaultWord);
  };
  EXPECT_EQ(writtenValidWord(state), 0);  // nothing read yet: no sample
  EXPECT_TRUE(apply("pause"));
  // Returns true although the written word stays 0, because the sample is stored for the resume to
  // bring back.
  EXPECT_TRUE(apply("0 0 -1"));
  EXPECT_EQ(writtenValidWord(state), 0);  // a sample read while paused stays withdrawn
  EXPECT_TRUE(apply("resume"));
  EXPECT_EQ(writtenValidWord(state), 1);
  EXPECT_FALSE(apply("resume"));  // no change, nothing to write
  EXPECT_TRUE(apply("0.1 0 -1 5"));
  EXPECT_EQ(writtenValidWord(state), 5);
  EXPECT_TRUE(apply("pause"));
  EXPECT_FALSE(apply("pause"));
  EXPECT_EQ(writtenValidWord(state), 0);
  // The word 5 came with an earlier line and must survive the pause, so pausing hides the stored
  // word and does not overwrite it.
  EXPECT_TRUE(apply("resume"));
  EXPECT_EQ(writtenValidWord(state), 5);
  EXPECT_TRUE(apply("0 0 -1"));  // a line without a word takes --valid's again
  EXPECT_EQ(writtenValidWord(state), 1);
  EXPECT_FALSE(apply("bad line"));
  EXPECT_FALSE(apply("# comment"));
  // The refused line and the comment left the last good sample in place.
  expectVecNear(state.direction, {0, 0, -1});
}

}  // namespace
