// The per-wearer correction: the producers' header function, the fit on exact synthetic centroids
// (each target's samples all at one measured direction, so every figure is exact), the file's
// round trip and refusals, and the producers' watch of the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tools/common/correction_file.h"
#include "tools/validate/correction_fit.h"

namespace {

// Slack in degrees for maps computed in double; checks that pass through float directions or a fit
// use wider bounds, such as 1e-4.
constexpr double kExact = 1e-6;

// A measured direction for a target at (yaw, pitch): the tracker's error.
using Error = std::function<std::pair<double, double>(double, double)>;

// Targets of a `size` x `size` grid to +-extent, each with `samples` samples at the measured
// direction the error gives.
std::vector<FitTarget> grid(int size, double extent, const Error& error, std::size_t samples = 20) {
  std::vector<FitTarget> targets;
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      FitTarget t;
      // Size 3 and extent 10 give yaws -10, 0, 10 along a row and pitches 10, 0, -10 down the
      // rows, so index 4 is the centre. A single target sits at zero, where the formula would
      // divide by zero.
      t.yawDeg = size == 1 ? 0.0 : -extent + 2.0 * extent * c / (size - 1);
      t.pitchDeg = size == 1 ? 0.0 : extent - 2.0 * extent * r / (size - 1);
      const auto [yaw, pitch] = error(t.yawDeg, t.pitchDeg);
      t.samples.assign(samples, directionFromYawPitch(yaw, pitch));
      targets.push_back(t);
    }
  }
  return targets;
}

std::pair<double, double> corrected(const GazeCorrection& c, double yaw, double pitch) {
  double y = 0.0;
  double p = 0.0;
  gazeCorrectYawPitch(&c, yaw, pitch, &y, &p);
  return {y, p};
}

TEST(CorrectionHeader, MapsYawAndPitchByTheTermsWithinTheExtentAndCarriesTheEdgeOnBeyondIt) {
  // In these cases term 0 is the constant, term 1 multiplies the measured yaw, term 2 the measured
  // pitch and term 5 the squared pitch.
  GazeCorrection c = gazeCorrectionIdentity();
  c.yaw[0] = 1.0;  // +1 degree
  c.yaw[1] = 0.5;  // half the measured yaw
  c.pitch[2] = 1.0;
  c.pitch[5] = 0.01;  // + 0.01 pitch^2
  c.yawMinDeg = c.pitchMinDeg = -10.0;
  c.yawMaxDeg = c.pitchMaxDeg = 10.0;
  struct Case {
    const char* what;
    double yaw, pitch, wantYaw, wantPitch;
  };
  // Inside, yaw 8 gives 1 + 4 = 5 and pitch -4 gives -4 + 0.16 = -3.84. Below the edge, yaw -10
  // maps to -4, a shift of +6, so -30 becomes -24; pitch -10 maps to -9, a shift of +1, so -20
  // becomes -19.
  const Case cases[] = {
      {"centre", 0.0, 0.0, 1.0, 0.0},
      {"inside", 8.0, -4.0, 5.0, -3.84},
      // At yaw 10 the correction moves it by 1 + 5 - 10 = -4: carried on at 30, not 0.5 * 30.
      {"beyond the edge", 30.0, 10.0, 26.0, 11.0},
      {"below the edge", -30.0, -20.0, -24.0, -19.0},
  };
  for (const Case& k : cases) {
    const auto [yaw, pitch] = corrected(c, k.yaw, k.pitch);
    EXPECT_NEAR(yaw, k.wantYaw, kExact) << k.what;
    EXPECT_NEAR(pitch, k.wantPitch, kExact) << k.what;
  }
  // The pitch stays on the sphere, the yaw wraps at the seam behind the head.
  GazeCorrection wide = gazeCorrectionIdentity();
  // Yaw 170 + 20 = 190 comes back as -170, and pitch 80 + 20 = 100 stops at 90.
  wide.yaw[0] = 20.0;
  wide.pitch[0] = 20.0;
  const auto [yaw, pitch] = corrected(wide, 170.0, 80.0);
  EXPECT_NEAR(yaw, -170.0, kExact);
  EXPECT_NEAR(pitch, 90.0, kExact);
}

TEST(CorrectionHeader, CorrectsADirectionAndHandsBackOneWithoutLengthOrNotFinite) {
  GazeCorrection c = gazeCorrectionIdentity();
  c.yaw[0] = -2.0;
  c.pitch[0] = 1.0;
  const Dir3 measured = directionFromYawPitch(5.0, -3.0);
  // Three times the unit length: the input's length must not matter, and the result must come back
  // with length 1. The angles become 5 - 2 = 3 and -3 + 1 = -2.
  const GazeBlockDirection scaled{static_cast<float>(measured.x * 3),
                                  static_cast<float>(measured.y * 3),
                                  static_cast<float>(measured.z * 3)};
  const GazeBlockDirection out = gazeCorrectDirection(&c, scaled);
  const Dir3 d{out.x, out.y, out.z};
  EXPECT_NEAR(length(d), 1.0, 1e-6);
  EXPECT_NEAR(yawDeg(d), 3.0, 1e-4);
  EXPECT_NEAR(pitchDeg(d), -2.0, 1e-4);
  const float nan = std::nanf("");
  for (const GazeBlockDirection in : {GazeBlockDirection{0, 0, 0}, GazeBlockDirection{nan, 0, -1},
                                      GazeBlockDirection{INFINITY, 0, -1}}) {
    const GazeBlockDirection back = gazeCorrectDirection(&c, in);
    // Compared as bytes, because a NaN is not equal to itself and would fail a comparison by value
    // even when handed back untouched.
    EXPECT_EQ(std::memcmp(&back, &in, sizeof in), 0);
  }
}

// Targets placed where a second-order correction sends a grid of measured directions: the one
// error a second-order model takes away exactly.
std::vector<FitTarget> curvedGrid(int size) {
  std::vector<FitTarget> targets = grid(size, 10.0, [](double y, double p) {
    return std::pair{y, p};
  });
  // The samples stay on the plain grid and the targets move, since the fit maps measured
  // directions to targets. Measured (10, 10) belongs to the target (1 + 10 + 0.8, 10 - 0.6 + 0.4)
  // = (11.8, 9.8).
  for (FitTarget& t : targets) {
    // Both angles are copied before either is overwritten, because the new pitch also needs the
    // old yaw.
    const double y = t.yawDeg;
    const double p = t.pitchDeg;
    t.yawDeg = 1.0 + y + 0.008 * y * y;
    t.pitchDeg = p - 0.006 * p * p + 0.004 * y * p;
  }
  return targets;
}

// One row of the model choice test. For a refused row only the refusal word is checked, so its
// model and exact values are never read.
struct FitCase {
  const char* what;
  std::vector<FitTarget> targets;
  bool fitted;
  CorrectionModel model;
  bool exact;           // the model can express the error: it takes it away
  const char* refusal;  // a word of the refusal, when refused
};

TEST(CorrectionFit, ChoosesTheModelByTheTargetsAndRefusesWhatIsNoCorrection) {
  const auto offset = [](double y, double p) { return std::pair{y + 1.0, p - 0.5}; };
  const auto affine = [](double y, double p) {
    return std::pair{0.5 + 1.1 * y + 0.05 * p, -0.3 + 0.92 * p};
  };
  // Undoing this takes a factor of 1 / 1.4, about 0.71, too far from 1 for the fit to accept.
  const auto stretched = [](double y, double p) { return std::pair{1.4 * y, 1.4 * p}; };
  // Errors with no pattern: each target off by 0.3 degrees in a direction of its own.
  const auto scattered = [](double y, double p) {
    // The angle comes from the target's position, not from a random source, so the refusal repeats
    // on every run.
    const double a = std::fmod(y * 7.3 + p * 13.1 + 100.0, 6.283);
    return std::pair{y + 0.3 * std::cos(a), p + 0.3 * std::sin(a)};
  };
  // The target count limits the model: 4 targets get an offset, 9 get at most an affine map, and
  // 25 allow second order. Even then the simpler model is kept when the richer one brings no gain,
  // as in the third row.
  const FitCase cases[] = {
      {"offset, 4 targets", grid(2, 10.0, offset), true, CorrectionModel::kOffset, true, ""},
      {"affine, 9 targets", grid(3, 10.0, affine), true, CorrectionModel::kAffine, true, ""},
      {"affine, 25 targets: second order does not win", grid(5, 10.0, affine), true,
       CorrectionModel::kAffine, true, ""},
      {"second order, 25 targets", curvedGrid(5), true, CorrectionModel::kQuadratic, true, ""},
      {"second order, 9 targets: affine only", curvedGrid(3), true, CorrectionModel::kAffine, false,
       ""},
      {"stretched by 1.4", grid(3, 10.0, stretched), false, CorrectionModel::kAffine, false,
       "scale"},
      {"no pattern to fit", grid(3, 10.0, scattered), false, CorrectionModel::kAffine, false,
       "carry over"},
      {"one target", grid(1, 10.0, offset), false, CorrectionModel::kOffset, false, "needs 2"},
  };
  for (const FitCase& k : cases) {
    SCOPED_TRACE(k.what);
    const FitOutcome fit = fitCorrection(k.targets);
    EXPECT_EQ(fit.fitted, k.fitted) << fit.refusal;
    if (!k.fitted) {
      // Looks for a characteristic word only, so the rest of the message can be reworded without
      // touching the table.
      EXPECT_NE(fit.refusal.find(k.refusal), std::string::npos) << fit.refusal;
      continue;
    }
    EXPECT_EQ(fit.model, k.model);
    // These are optional values, so the test stops here rather than dereference an empty one
    // below.
    ASSERT_TRUE(fit.beforeDeg && fit.fittedDeg && fit.leaveOneOutDeg);
    // The error must start well above the bounds below, or a fit that does nothing could pass. The
    // offset rows, for example, start near sqrt(1 + 0.25) = 1.12 degrees.
    EXPECT_GT(*fit.beforeDeg, 0.4);
    if (k.exact) {
      // On the samples and on a target left out alike.
      EXPECT_LT(*fit.fittedDeg, 1e-3);
      EXPECT_LT(*fit.leaveOneOutDeg, 1e-3);
      for (const FitTarget& t : k.targets) {
        // Target by target, because a figure for the whole set could hide one that is badly
        // corrected.
        EXPECT_LT(*centroidAccuracyDeg(t, fit.terms), 1e-3);
      }
    } else {
      // The affine map cannot express the squares in the curved grid, so all that is asked is a
      // gain on targets the fit did not see.
      EXPECT_LT(*fit.leaveOneOutDeg, *fit.beforeDeg);
    }
  }
}

TEST(CorrectionFit, AnAffineErrorGivesTheInverseMapClampedToTheMeasuredExtent) {
  const auto affine = [](double y, double p) { return std::pair{0.5 + 1.1 * y, -0.3 + 0.9 * p}; };
  // The fit has to recover the inverse of this error, from measured back to target, not the error
  // itself.
  const FitOutcome fit = fitCorrection(grid(3, 10.0, affine));
  ASSERT_TRUE(fit.fitted) << fit.refusal;
  // yaw = (m - 0.5) / 1.1, pitch = (m + 0.3) / 0.9; the centroids are yaw/pitch exact.
  EXPECT_NEAR(fit.terms.yaw[0], -0.5 / 1.1, 1e-4);
  EXPECT_NEAR(fit.terms.yaw[1], 1.0 / 1.1, 1e-4);
  EXPECT_NEAR(fit.terms.pitch[0], 0.3 / 0.9, 1e-4);
  EXPECT_NEAR(fit.terms.pitch[2], 1.0 / 0.9, 1e-4);
  // The extent is that of the measured centroids, not the targets' +-10: yaw 0.5 +- 11 gives -10.5
  // to 11.5, and pitch -0.3 +- 9 gives -9.3 to 8.7.
  EXPECT_NEAR(fit.terms.yawMinDeg, -10.5, 1e-4);
  EXPECT_NEAR(fit.terms.yawMaxDeg, 11.5, 1e-4);
  EXPECT_NEAR(fit.terms.pitchMinDeg, -9.3, 1e-4);
  EXPECT_NEAR(fit.terms.pitchMaxDeg, 8.7, 1e-4);
}

TEST(CorrectionFit, LeavesOutTargetsWithTooLittleDataAndOutlyingSamples) {
  const auto offset = [](double y, double p) { return std::pair{y + 1.0, p - 0.5}; };
  // Nine targets with 20 samples each; the edits below leave 4, 12 and none in the first three.
  std::vector<FitTarget> targets = grid(3, 10.0, offset);
  targets[0].samples.resize(4);   // fewer than the least a target needs
  targets[1].samples.resize(12);  // fewer than the others, but enough
  targets[2].samples.clear();
  // Blinks and glances far from the target do not move its centroid.
  targets[4].samples.push_back(directionFromYawPitch(30.0, 20.0));
  // A plain mean of these 22 samples would lie near yaw 1.14 and pitch 0.45 instead of 1 and -0.5,
  // far outside the tolerance below.
  targets[4].samples.push_back(directionFromYawPitch(-25.0, 0.0));
  const FitOutcome fit = fitCorrection(targets);
  ASSERT_TRUE(fit.fitted) << fit.refusal;
  // Nine less the two left out. The flags in used follow the order of the targets passed in, so an
  // omitted target keeps its place there.
  EXPECT_EQ(fit.usedCount, 7u);
  EXPECT_FALSE(fit.used[0]);
  EXPECT_TRUE(fit.used[1]);
  EXPECT_FALSE(fit.used[2]);
  // Seven targets: the offset model, and the outliers took nothing from it.
  EXPECT_EQ(fit.model, CorrectionModel::kOffset);
  // The terms undo the error, so the signs turn: +1 measured gives -1, and -0.5 gives 0.5.
  EXPECT_NEAR(fit.terms.yaw[0], -1.0, 1e-3);
  EXPECT_NEAR(fit.terms.pitch[0], 0.5, 1e-3);
}

TEST(CorrectionFit, ARecenterMovesTheCentreTargetsCentroidOntoIt) {
  const auto shifted = [](double y, double p) { return std::pair{y + 2.0, p + 1.0}; };
  // One target at (0, 0) whose samples all lie at (2, 1). The offset is target minus measured,
  // hence -2 and -1.
  const std::vector<FitTarget> centre = grid(1, 0.0, shifted);
  const auto offset = recenterOffsetDeg(centre[0]);
  ASSERT_TRUE(offset);
  EXPECT_NEAR(offset->first, -2.0, 1e-9);
  EXPECT_NEAR(offset->second, -1.0, 1e-9);
  FitTarget few = centre[0];
  // Three samples are too few for a centroid, and the result is then empty rather than a zero
  // offset, which would look like a perfect aim.
  few.samples.resize(3);
  EXPECT_FALSE(recenterOffsetDeg(few));
}

// A complete file with a different value for each limit, so that two swapped in writing or reading
// would show. The refusal cases search its text for -0.25 and -11; changing those values here
// means changing the cases too.
CorrectionFile sampleFile() {
  CorrectionFile f;
  f.model = CorrectionModel::kAffine;
  f.terms.yaw[0] = -0.25;
  f.terms.yaw[1] = 0.9;
  f.terms.pitch[2] = 1.1;
  f.terms.yawMinDeg = -11.0;
  f.terms.yawMaxDeg = 10.5;
  f.terms.pitchMinDeg = -9.0;
  f.terms.pitchMaxDeg = 9.5;
  f.grid = 3;
  f.extentDeg = 10.0;
  f.targetsUsed = 9;
  f.sourceKind = "report";
  f.sourceChecksum = checksumText("report bytes");
  f.sourcePath = "/tmp/r.json";
  f.created = "2027-01-04T03:00:00Z";
  f.accuracyBeforeDeg = 1.2;
  f.accuracyFittedDeg = 0.1;
  f.accuracyLeaveOneOutDeg = 0.15;
  return f;
}

TEST(CorrectionFile, ReadsBackWhatItWritesAndRefusesWhatIsNotACorrection) {
  const CorrectionFile f = sampleFile();
  CorrectionFile back;
  std::string error;
  ASSERT_TRUE(parseCorrectionFile(correctionFileText(f), back, error)) << error;
  EXPECT_EQ(back.model, f.model);
  // Equal to the last bit: the text must carry enough digits to restore doubles such as 0.9 and
  // 1.1, which have no exact binary form.
  EXPECT_EQ(std::memcmp(&back.terms, &f.terms, sizeof f.terms), 0);
  EXPECT_EQ(back.sourceChecksum, f.sourceChecksum);
  EXPECT_EQ(back.accuracyLeaveOneOutDeg, f.accuracyLeaveOneOutDeg);

  const std::string good = correctionFileText(f);
  // Replaces the first match in a good text. The check inside matters when the writer's layout
  // changes: without it the edit would quietly do nothing and the row would test an intact file.
  const auto edited = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    const char* reason;
  };
  // Each edited row breaks one thing in a text that otherwise reads. Dropping -0.25 leaves five
  // yaw terms, and turning -11 into 12 puts the least yaw above the greatest, 10.5.
  const Case cases[] = {
      {"{ \"kind\": \"gaze correction\"", "not JSON"},
      {"[1, 2]", "not a gaze correction"},
      {edited("\"version\" : 1", "\"version\" : 2"), "version"},
      {edited("\"model\" : \"affine\"", "\"model\" : \"cubic\""), "unknown model"},
      {edited("\"yaw\" : \n [\n  -0.25,", "\"yaw\" : \n [\n"), "6 numbers"},
      {edited("-0.25", "\"a\""), "yaw[0]"},
      {edited("-11", "12"), "not a range"},
  };
  for (const Case& k : cases) {
    std::string reason;
    EXPECT_FALSE(parseCorrectionFile(k.text, back, reason)) << k.reason;
    EXPECT_NE(reason.find(k.reason), std::string::npos) << reason;
  }
}

// Gives each test a folder for the correction file and a stream that collects the lines the watch
// prints.
class CorrectionWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder's, so the tests of this fixture do not share a file
    // when they run side by side.
    folder_ =
        std::filesystem::temp_directory_path() /
        ("gaze-correction-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "correction.json").string();
    lines_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(lines_);
    std::filesystem::remove_all(folder_);
  }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is written out before the next look.
  void put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  // Returns everything printed since the test began, not only what is new. Reading stops at the
  // end of the stream, so the next line is added after the old ones.
  std::string said() {
    std::rewind(lines_);
    std::string all;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, lines_) != nullptr) all += buffer;
    return all;
  }
  std::filesystem::path folder_;
  std::string path_;
  std::FILE* lines_ = nullptr;
};

TEST_F(CorrectionWatchTest, TakesAFileThatAppearsKeepsTheLastGoodOneAndLooksOnlyOnceASecond) {
  CorrectionWatch watch;
  // An absent file does not stop the start; the watch runs without a correction until one appears.
  ASSERT_TRUE(startCorrectionWatch(watch, path_, 0, lines_, "tool"));
  EXPECT_FALSE(watch.current);
  EXPECT_NE(said().find("no such file yet"), std::string::npos);

  CorrectionFile f = sampleFile();
  put(correctionFileText(f));
  // The time is an argument, so the test steps through seconds without waiting.
  refreshCorrectionWatch(watch, kCorrectionLookNs / 2, lines_, "tool");
  EXPECT_FALSE(watch.current) << "looked before a second had passed";
  // Exactly one interval after the start is already late enough for a look.
  refreshCorrectionWatch(watch, kCorrectionLookNs, lines_, "tool");
  ASSERT_TRUE(watch.current);
  EXPECT_EQ(watch.current->yaw[0], -0.25);

  put("{ broken");
  refreshCorrectionWatch(watch, 2 * kCorrectionLookNs, lines_, "tool");
  refreshCorrectionWatch(watch, 3 * kCorrectionLookNs, lines_,
                         "tool");  // unchanged: not said again
  ASSERT_TRUE(watch.current);
  EXPECT_EQ(watch.current->yaw[0], -0.25);
  const std::string text = said();
  EXPECT_NE(text.find("not JSON; the last good correction stays in use"), std::string::npos);
  // The first and the last match are the same one, so two looks at the same broken file gave a
  // single message.
  EXPECT_EQ(text.find("not JSON"), text.rfind("not JSON")) << text;

  f.terms.yaw[0] = 0.75;
  put(correctionFileText(f));
  // A refused file does not end the watch: the next good one replaces the correction kept until
  // now.
  refreshCorrectionWatch(watch, 4 * kCorrectionLookNs, lines_, "tool");
  EXPECT_EQ(watch.current->yaw[0], 0.75);
  EXPECT_NE(said().find("changed; applying the affine correction"), std::string::npos);

  // Applied to a direction: yaw 0.75 + 0.9 * 0 at the centre.
  const Vec3 out = correctedDirection(watch.current, Vec3{0.0f, 0.0f, -1.0f});
  EXPECT_NEAR(yawDeg(Dir3{out.x, out.y, out.z}), 0.75, 1e-4);
}

TEST_F(CorrectionWatchTest, ABadFileAtTheStartRefusesTheRun) {
  // Valid JSON of another kind. Unlike an absent file, one that is there but cannot be used makes
  // the start fail.
  put("{ \"kind\": \"something else\" }");
  CorrectionWatch watch;
  EXPECT_FALSE(startCorrectionWatch(watch, path_, 0, lines_, "tool"));
  EXPECT_NE(said().find("tool: correction " + path_ + ": not a gaze correction file"),
            std::string::npos);
}

}  // namespace
