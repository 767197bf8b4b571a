// The placement, fade and look-at math: tables of poses and points with known answers, and
// properties that must hold for any pose.
#include "platform/units.h"
#include "vr/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "vr/checked_placement.h"

namespace {

// Loose enough for float rounding at coordinates of a few metres, where neighbouring floats lie
// about 2e-7 apart. Checks that need exact equality pass a tolerance of 0 instead.
constexpr float kTol = 1e-5f;
constexpr double kDegToRad = platform::kRadPerDeg;

using Rows = float[3][4];

// Entries are indexed row first, so a table row reads like a line of the written matrix: columns 0
// to 2 are the axes and column 3 is the position.
vr::HmdMatrix34_t matrix(const Rows& rows) {
  vr::HmdMatrix34_t m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      m.m[r][c] = rows[r][c];
    }
  }
  return m;
}

// A head at `p` with the rotation given by its three columns (its +X, +Y, +Z axes).
vr::HmdMatrix34_t pose(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& p) {
  const Rows rows = {{x.x, y.x, z.x, p.x}, {x.y, y.y, z.y, p.y}, {x.z, y.z, z.z, p.z}};
  return matrix(rows);
}

// A head at `p` turned left by `yawDeg` and tilted down by `pitchDownDeg` (yaw applied last).
vr::HmdMatrix34_t yawPitchPose(double yawDeg, double pitchDownDeg, const Vec3& p) {
  // At yaw 90 and pitch 0 the third column is (1, 0, 0), so the head looks along -X, which is a
  // turn to the left.
  const double cy = std::cos(yawDeg * kDegToRad), sy = std::sin(yawDeg * kDegToRad);
  // The minus sign makes a positive angle look down: m[1][2] becomes sin(pitchDownDeg), for
  // example 0.5 at 30 degrees, whatever the yaw. The fade tests rely on that entry.
  const double cp = std::cos(-pitchDownDeg * kDegToRad), sp = std::sin(-pitchDownDeg * kDegToRad);
  // Ry(yaw) * Rx(-pitch)
  const Rows rows = {
      {float(cy), float(sy * sp), float(sy * cp), p.x},
      {0.0f, float(cp), float(-sp), p.y},
      {float(-sy), float(cy * sp), float(cy * cp), p.z},
  };
  return matrix(rows);
}

const Vec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};
const Vec3 kNegX{-1, 0, 0}, kNegY{0, -1, 0}, kNegZ{0, 0, -1};

// Level head looking along -X: its +Z (backward) is +X, its +X (right) is -Z.
vr::HmdMatrix34_t lookingAlongNegX(const Vec3& p) { return pose(kNegZ, kY, kX, p); }

// With a tolerance of 0 the components must be equal, though 0 and -0 still match; a NaN fails at
// any tolerance.
void expectVecNear(const Vec3& actual, const Vec3& expected, float tol = kTol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

// Columns 0 to 2 give an axis, and column 3 gives the position.
Vec3 column(const vr::HmdMatrix34_t& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// In a right-handed frame X cross Y gives Z, which tells a rotation from a mirrored frame whose
// axes are also unit and perpendicular.
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void expectMatrixNear(const vr::HmdMatrix34_t& actual, const Rows& expected, float tol = kTol) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(actual.m[r][c], expected[r][c], tol) << "m[" << r << "][" << c << "]";
    }
  }
}

TEST(LookAtTransform, KnownPositionsAndFacePoints) {
  // The default target stands at (0, 1.3, -1) and faces (0, 1.7, 0), an offset of (0, 0.4, 1) with
  // length sqrt(1.16). So c is about 0.928 and s about 0.371, the cosine and sine of the 21.8
  // degree lean.
  const float c = 1.0f / std::sqrt(1.16f);
  const float s = 0.4f / std::sqrt(1.16f);
  // Horizontal offset of 0.0005 m: below the threshold, so the heading falls back, but the
  // elevation still comes from that small offset, leaning the overlay by about 0.03 degrees.
  const float nearVerticalC = 0.0005f;
  const float nearVerticalS = std::sqrt(1.0f - nearVerticalC * nearVerticalC);
  const Placement defaults = defaultTargetPlacement();
  struct Case {
    std::string name;
    Vec3 position;
    Vec3 facePoint;
    Rows expected;
  };
  // The third column of each expected matrix is the direction toward the face point. For a face
  // point along +X it is (1, 0, 0), and keeping the overlay upright then makes its right axis (0,
  // 0, -1). The threshold rows separate two limits: a short horizontal offset replaces only the
  // heading by +Z, while a short full distance gives the identity, so a point 0.001 straight above
  // does not tip the overlay up.
  const Case cases[] = {
      {"points coincide: identity",
       {1, 2, 3},
       {1, 2, 3},
       {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}}},
      {"straight ahead at the same height: identity",
       {0, 1, -1},
       {0, 1, 0},
       {{1, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, -1}}},
      {"face point straight above: +Z up, +X kept",
       {0, 0, 0},
       {0, 1, 0},
       {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}}},
      {"face point straight below: +Z down, +X kept",
       {0, 2, 0},
       {0, 1, 0},
       {{1, 0, 0, 0}, {0, 0, -1, 2}, {0, 1, 0, 0}}},
      {"face point along +X: +X turns to -Z",
       {-1, 1.6f, 0},
       {0, 1.6f, 0},
       {{0, 0, 1, -1}, {0, 1, 0, 1.6f}, {-1, 0, 0, 0}}},
      {"face point behind along -Z: turned half way round",
       {0, 0, 0},
       {0, 0, -2},
       {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}}},
      {"default target placement: leaned back about 21.8 degrees",
       defaults.position,
       defaults.facePoint,
       {{1, 0, 0, 0}, {0, c, s, 1.3f}, {0, -s, c, -1}}},
      {"horizontal offset under the threshold: heading falls back, elevation does not",
       {0.0005f, 0, 0},
       {0, 1, 0},
       {{1, 0, 0, 0.0005f},
        {0, nearVerticalC, nearVerticalS, 0},
        {0, -nearVerticalS, nearVerticalC, 0}}},
      {"horizontal distance exactly at the threshold falls back",
       {0, 0, 0},
       {0.001f, 1, 0},
       {{1, 0, 0, 0}, {0, 0.001f, 1, 0}, {0, -1, 0.001f, 0}}},
      {"full distance exactly at the threshold: identity",
       {0, 0, 0},
       {0, 0.001f, 0},
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    expectMatrixNear(lookAtTransform(k.position, k.facePoint), k.expected);
  }
}

TEST(LookAtTransform, NeverRollsAndTurnsItsFaceTowardThePoint) {
  // The seed is fixed so that a failing index, reported by the trace, can be run again with the
  // same points.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
  for (int i = 0; i < 20000; ++i) {
    const Vec3 position{coord(rng), coord(rng), coord(rng)};
    Vec3 facePoint{coord(rng), coord(rng), coord(rng)};
    if (i % 10 == 0) {
      // Near-vertical and near-coincident pairs, where the fallbacks take over.
      const float scale = std::pow(10.0f, -float(i % 7));
      // The factor falls from 1 to 1e-6 in steps of ten. At 1 the horizontal offset reaches about
      // 4 mm and so falls on both sides of the 1 mm heading threshold; from 1e-4 down even the
      // full distance stays under 1 mm, which calls for the identity.
      facePoint = {position.x + scale * 1e-3f * coord(rng), position.y + scale * coord(rng),
                   position.z + scale * 1e-3f * coord(rng)};
    }
    const vr::HmdMatrix34_t m = lookAtTransform(position, facePoint);
    const Vec3 x = column(m, 0), y = column(m, 1), z = column(m, 2);
    SCOPED_TRACE(i);
    // This entry is the height component of the right axis. It must be exactly zero, as any other
    // value would be roll.
    EXPECT_EQ(m.m[1][0], 0.0f) << "+X must be level";
    // The up axis lies level when the point is straight above or below, so its height component
    // may round to just under zero.
    EXPECT_GE(m.m[1][1], -1e-7f) << "+Y must not point down";
    EXPECT_NEAR(dot(x, x), 1.0f, kTol);
    EXPECT_NEAR(dot(y, y), 1.0f, kTol);
    EXPECT_NEAR(dot(z, z), 1.0f, kTol);
    EXPECT_NEAR(dot(x, y), 0.0f, kTol);
    EXPECT_NEAR(dot(y, z), 0.0f, kTol);
    EXPECT_NEAR(dot(z, x), 0.0f, kTol);
    // Unit length and right angles alone would also accept a mirrored overlay.
    expectVecNear(cross(x, y), z);
    expectVecNear(column(m, 3), position, 0.0f);

    // The offset is taken from the rounded coordinates that were passed in, not from the random
    // offsets that produced them, because at small scales the rounding is a visible share of the
    // distance.
    const Vec3 d{facePoint.x - position.x, facePoint.y - position.y, facePoint.z - position.z};
    const float h = std::sqrt(d.x * d.x + d.z * d.z);
    // At or below this distance the heading is replaced by +Z, so the face no longer points along
    // the true direction and only the checks above apply.
    if (h > 0.001f) {
      const float r = std::sqrt(dot(d, d));
      expectVecNear(z, {d.x / r, d.y / r, d.z / r}, 1e-4f);
    }
  }
}

TEST(TargetPlacement, HeadingDropAndFacePoint) {
  const Vec3 p{0.5f, 1.6f, 2.0f};
  struct Case {
    std::string name;
    vr::HmdMatrix34_t head;
    float dropMeters;
    Vec3 expectedPosition;
  };
  // Only the yaw of the head decides where the target goes. At 60 degrees down the forward axis
  // has a horizontal part of just 0.5, which is stretched back to 1 m. At 30 degrees left from
  // (0.5, 1.6, 2) the target belongs at (0, 0.8, 1.134), with the upward pitch ignored. Straight
  // up or down leaves no horizontal part, hence the fixed heading.
  const Case cases[] = {
      {"level, looking along -Z, per-pass drop",
       pose(kX, kY, kZ, {0, 1.6f, 0}),
       kPassDropMeters,
       {0, 0.8f, -1}},
      {"level, looking along -Z, start-up drop",
       pose(kX, kY, kZ, {0, 1.6f, 0}),
       kStartupDropMeters,
       {0, 1.2f, -1}},
      {"looking along -X", lookingAlongNegX(p), kPassDropMeters, {p.x - 1, p.y - 0.8f, p.z}},
      {"straight down: heading falls back to -Z",
       pose(kX, kNegZ, kY, p),
       kPassDropMeters,
       {p.x, p.y - 0.8f, p.z - 1}},
      {"straight up: heading falls back to -Z",
       pose(kX, kZ, kNegY, p),
       kStartupDropMeters,
       {p.x, p.y - 0.4f, p.z - 1}},
      {"pitched 60 degrees down: still 1 m out and the fixed drop below the eyes",
       yawPitchPose(0, 60, p),
       kPassDropMeters,
       {p.x, p.y - 0.8f, p.z - 1}},
      {"yawed 30 degrees left and pitched up: follows the yaw only",
       yawPitchPose(30, -40, p),
       kPassDropMeters,
       {p.x - float(std::sin(30 * kDegToRad)), p.y - 0.8f, p.z - float(std::cos(30 * kDegToRad))}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Placement placed = targetPlacement(k.head, k.dropMeters);
    expectVecNear(placed.position, k.expectedPosition);
    // The target faces the head's own position, copied without arithmetic, so the match must be
    // exact.
    expectVecNear(placed.facePoint, column(k.head, 3), 0.0f);
  }
}

TEST(TargetPlacement, HorizontalForwardThresholdIsStrict) {
  // The forward's horizontal part is -(m[0][2], m[2][2]); only a length above 1e-6 is a heading.
  struct Case {
    std::string name;
    float m02;
    Vec3 expectedPosition;
  };
  const Case cases[] = {
      {"length below the threshold falls back to -Z", -5e-7f, {0, -0.8f, -1}},
      {"length exactly at the threshold falls back to -Z", -1e-6f, {0, -0.8f, -1}},
      {"length above the threshold is a heading along +X", -2e-6f, {1, -0.8f, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The backward axis is (m02, -1, 0), a head looking almost straight up. With m02 at -2e-6 the
    // horizontal forward is (2e-6, 0), which normalises to a full metre along +X, so crossing the
    // threshold moves the target visibly.
    const Rows rows = {{1, 0, k.m02, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}};
    expectVecNear(targetPlacement(matrix(rows), kPassDropMeters).position, k.expectedPosition);
  }
}

TEST(TargetPlacement, LookingAlongNegXTurnsTheTargetsRightToNegZ) {
  const Vec3 p{2, 1.7f, -3};
  // The target lands at (1, 0.9, -3), below and beside the head at (2, 1.7, -3). It leans back to
  // face the head, yet its right axis must stay level and point along -Z.
  const Placement placed = targetPlacement(lookingAlongNegX(p), kPassDropMeters);
  const vr::HmdMatrix34_t m = lookAtTransform(placed.position, placed.facePoint);
  expectVecNear(column(m, 0), kNegZ);
}

TEST(DefaultTargetPlacement, FixedPositionAndFacePoint) {
  const Placement placed = defaultTargetPlacement();
  // These are constants, not results of a head pose, so no tolerance is given.
  expectVecNear(placed.position, {0, 1.3f, -1}, 0.0f);
  expectVecNear(placed.facePoint, {0, 1.7f, 0}, 0.0f);
}

// A pose whose m[1][2], the only entry the fade reads, is `m12`.
vr::HmdMatrix34_t poseWithM12(float m12) {
  const Rows rows = {{1, 0, 0, 0}, {0, 1, m12, 1.6f}, {0, 0, 1, 0}};
  return matrix(rows);
}

TEST(PitchFadeAlpha, DefaultFadeAngles) {
  struct Case {
    double pitchDownDeg;
    float expected;
  };
  // Between 20 and 45 degrees the fade is linear in the angle, not in its sine: 30 gives (30 - 20)
  // / 25 = 0.4, and 44 gives 24 / 25 = 0.96. Looking up counts as a negative angle and gives 0.
  const Case cases[] = {{-10, 0},    {0, 0},  {20, 0}, {30, 0.4f}, {32.5, 0.5f},
                        {44, 0.96f}, {45, 1}, {70, 1}, {90, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pitchDownDeg);
    // The yaw of 25 degrees is there to show that turning the head has no effect on the fade.
    const float alpha = pitchFadeAlpha(yawPitchPose(25, k.pitchDownDeg, {0, 1.6f, 0}), 45, 20);
    EXPECT_NEAR(alpha, k.expected, kTol);
    EXPECT_GE(alpha, 0.0f);
    EXPECT_LE(alpha, 1.0f);
  }
}

TEST(PitchFadeAlpha, BoundariesStepsAndNotANumber) {
  // Turns a downward pitch into the matrix entry from which the fade recovers the angle by
  // arcsine.
  const auto sinDeg = [](double deg) { return float(std::sin(deg * kDegToRad)); };
  // The smallest float above 1, as rounding in a pose might give; its arcsine is NaN.
  const float beyondOne = std::nextafter(1.0f, 2.0f);
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string name;
    float m12;
    float fadeFullDeg;
    float fadeStartDeg;
    float expected;
  };
  // A span of 1e-6 degrees or less, including a negative one, is a step at the full angle. An
  // entry of 4e-9 is about 2.3e-7 degrees, which a ramp of 1e-6 would turn into 0.23, but the step
  // gives 0. An entry of 1e-8 is about 5.73e-7 degrees, and over a span of 2e-6 that gives 0.2865.
  // Entries beyond 1 or -1 are not clamped to 90 degrees: with angles of 45 and 20, clamping would
  // give 1 instead of 0.
  const Case cases[] = {
      {"equal angles, below: step at 0", sinDeg(-1), 0, 0, 0},
      {"equal angles, at: step at 1", 0, 0, 0, 1},
      {"equal angles, above: step at 1", sinDeg(1), 0, 0, 1},
      {"span at the threshold is a step even between the angles", 4e-9f, 1e-6f, 0, 0},
      {"span just above the threshold fades", 1e-8f, 2e-6f, 0, 0.2865f},
      {"full angle below the start angle: 1 from the full angle on", sinDeg(30), 20, 45, 1},
      {"full angle below the start angle: 0 below it", sinDeg(10), 20, 45, 0},
      {"arcsine argument just beyond 1 gives 0", beyondOne, 45, 20, 0},
      {"arcsine argument just beyond 1 gives 0 even when every angle is faded in", beyondOne, -90,
       -100, 0},
      {"arcsine argument just beyond -1 gives 0", -beyondOne, -90, -100, 0},
      {"infinite fade angles: an undefined ratio still ends at 0", 0, kInf, -kInf, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The tolerance is wider than kTol because 0.2865 is written to four decimals only.
    EXPECT_NEAR(pitchFadeAlpha(poseWithM12(k.m12), k.fadeFullDeg, k.fadeStartDeg), k.expected,
                1e-3f);
  }
}

TEST(CursorPlacement, GazeRotatedByTheHeadAndOneMetreOut) {
  const Vec3 p{0.3f, 1.7f, -0.2f};
  struct Case {
    std::string name;
    vr::HmdMatrix34_t head;
    Vec3 gaze;
    Vec3 expectedPosition;
  };
  // The gaze is given in the head's own axes, with -Z ahead, and is made unit before use: (0, 3,
  // -4) has length 5 and becomes (0, 0.6, -0.8). Unlike the target, the cursor follows pitch as
  // well as yaw. With yaw 90 and pitch 30 down, the head's up axis is (-0.5, 0.866, 0), which is
  // where an upward gaze must lead. A gaze of 1e-6 is not stretched to a metre, so the cursor
  // stays practically at the head.
  const Case cases[] = {
      {"head looking along -X, gaze straight ahead",
       lookingAlongNegX(p),
       kNegZ,
       {p.x - 1, p.y, p.z}},
      {"head looking along -X, gaze to the right turns to -Z",
       lookingAlongNegX(p),
       kX,
       {p.x, p.y, p.z - 1}},
      {"level head, gaze of length 2", pose(kX, kY, kZ, p), {0, 0, -2}, {p.x, p.y, p.z - 1}},
      {"level head, gaze up and ahead",
       pose(kX, kY, kZ, p),
       {0, 3, -4},
       {p.x, p.y + 0.6f, p.z - 0.8f}},
      {"pitched head, gaze straight ahead follows the pitch",
       yawPitchPose(0, 30, p),
       kNegZ,
       {p.x, p.y - 0.5f, p.z - float(std::cos(30 * kDegToRad))}},
      {"head along -X pitched down, gaze along its up leans toward -X",
       yawPitchPose(90, 30, p),
       kY,
       {p.x - 0.5f, p.y + float(std::cos(30 * kDegToRad)), p.z}},
      {"zero gaze stays at the head", lookingAlongNegX(p), {0, 0, 0}, p},
      {"gaze at the threshold is left unnormalised",
       pose(kX, kY, kZ, p),
       {0, 0, -1e-6f},
       {p.x, p.y, p.z - 1e-6f}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Placement placed = cursorPlacement(k.head, k.gaze);
    expectVecNear(placed.position, k.expectedPosition);
    expectVecNear(placed.facePoint, p, 0.0f);
  }
}

TEST(CursorPlacement, ZeroGazeGivesHeadPositionAndIdentity) {
  const Vec3 p{1, 1.5f, 2};
  const Placement placed = cursorPlacement(yawPitchPose(40, 10, p), {0, 0, 0});
  const Rows identityAtP = {{1, 0, 0, p.x}, {0, 1, 0, p.y}, {0, 0, 1, p.z}};
  // Dividing a zero gaze by its length would give NaN. Left as it is, it makes the position and
  // the face point equal, and lookAtTransform answers coinciding points with the identity
  // rotation, here without rounding.
  expectMatrixNear(lookAtTransform(placed.position, placed.facePoint), identityAtP, 0.0f);
}

TEST(Placements, HoldForAnyHeadPose) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<double> angleDeg(-180.0, 180.0);
  for (int i = 0; i < 5000; ++i) {
    const Vec3 p{2 * unit(rng), 1.5f + unit(rng), 2 * unit(rng)};
    // Halving the second angle keeps the pitch within 90 degrees up or down while the yaw covers
    // the full circle.
    const vr::HmdMatrix34_t head = yawPitchPose(angleDeg(rng), angleDeg(rng) / 2, p);
    SCOPED_TRACE(i);

    const Placement target = targetPlacement(head, kPassDropMeters);
    const float dx = target.position.x - p.x, dz = target.position.z - p.z;
    // This holds even for a head looking nearly straight up or down, because the fallback heading
    // is also one unit long.
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 1.0f, kTol);
    EXPECT_NEAR(target.position.y, p.y - kPassDropMeters, kTol);

    const Vec3 gaze{unit(rng), unit(rng), unit(rng)};
    const Placement cursor = cursorPlacement(head, gaze);
    const Vec3 w{cursor.position.x - p.x, cursor.position.y - p.y, cursor.position.z - p.z};
    // The gaze rotated by the head (columns weighted by the gaze's components), made unit.
    Vec3 expected{};
    // Adding up the columns by hand gives the expected direction independently of the code under
    // test. For a level head the columns are the plain axes, so the sum is the gaze itself.
    for (int c = 0; c < 3; ++c) {
      const float g = c == 0 ? gaze.x : c == 1 ? gaze.y : gaze.z;
      const Vec3 axis = column(head, c);
      expected = {expected.x + g * axis.x, expected.y + g * axis.y, expected.z + g * axis.z};
    }
    const float length = std::sqrt(dot(expected, expected));
    // Very short gazes are skipped: the threshold case has its own row in the cursor table, and
    // dividing by a tiny length would magnify rounding in the comparison.
    if (length > 1e-3f) {
      expectVecNear(w, {expected.x / length, expected.y / length, expected.z / length}, 1e-4f);
    }

    // Both bounds also catch a NaN, since every comparison with one is false.
    const float alpha = pitchFadeAlpha(head, 45, 20);
    EXPECT_GE(alpha, 0.0f);
    EXPECT_LE(alpha, 1.0f);
  }
}

}  // namespace

namespace {

// The check a pass makes of the head pose before any math: each half on its own. A bad position
// would also be caught later by the transform check; the pose check answers for it first, so the
// fade and the gaze link's sample are never taken from such a pose.
TEST(UsableHeadPose, RefusesNonFiniteNumbersAndRotationsWhoseSquaresOverflow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Rows rows;
    bool usable;
  };
  // The largest float is about 3.4e38. The square of 1e19 is 1e38 and fits, while that of 2e19 is
  // 4e38 and does not. Two entries of 1.5e19 give 2.25e38 each, which fits, but 4.5e38 together;
  // they stand in different rows and columns, so the sum has to run over the whole rotation.
  // Positions are not squared, so 3e38 is accepted there. The second row shows that being a true
  // rotation is not required here.
  const Case cases[] = {
      {"identity far away", {{1, 0, 0, 3e38f}, {0, 1, 0, -3e38f}, {0, 0, 1, 0}}, true},
      {"large but finite squares", {{1e19f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, true},
      {"NaN position", {{1, 0, 0, 0}, {0, 1, 0, nan}, {0, 0, 1, 0}}, false},
      {"infinite position", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -inf}}, false},
      {"NaN rotation entry", {{1, 0, 0, 0}, {0, 1, nan, 0}, {0, 0, 1, 0}}, false},
      {"infinite rotation entry", {{1, 0, 0, 0}, {0, 1, 0, 0}, {inf, 0, 1, 0}}, false},
      {"a rotation entry whose square overflows",
       {{1, 0, 0, 0}, {0, 2e19f, 0, 0}, {0, 0, 1, 0}},
       false},
      {"squares that overflow only as a sum",
       {{1.5e19f, 0, 0, 0}, {0, 1.5e19f, 0, 0}, {0, 0, 1, 0}},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isUsableHeadPose(matrix(c.rows)), c.usable) << c.name;
  }
}

// The last guard before a transform is sent: whatever the math turned out, only a finite
// rotation goes to the runtime.
TEST(SoundTransform, OnlyFiniteRotationsPass) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Rows rows;
    bool sound;
  };
  // Finite numbers are not enough: an axis divided by an overflowed, infinite length becomes all
  // zeros, and only the unit length check rejects it. For a skew of 3e-4 the first two columns
  // have a dot product of 3e-4, too far from a right angle, while 1e-5 passes. A stretch to 1.0003
  // leaves the right angles intact and fails on length alone.
  const Case cases[] = {
      {"identity far away", {{1, 0, 0, 3e38f}, {0, 1, 0, -3e38f}, {0, 0, 1, 0}}, true},
      {"a turn", {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}}, true},
      {"NaN translation", {{1, 0, 0, nan}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
      {"infinite rotation entry", {{1, 0, 0, 0}, {0, inf, 0, 0}, {0, 0, 1, 0}}, false},
      {"a column of zeros (overflowed normalisation)",
       {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
       false},
      {"a stretched axis", {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
      {"a skew", {{1, 0.1f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
      // Rounding leaves far less than 1e-4; a little more is already no rotation.
      {"a skew of 3e-4", {{1, 3e-4f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, false},
      {"a stretch of 3e-4", {{1, 0, 0, 0}, {0, 1.0003f, 0, 0}, {0, 0, 1, 0}}, false},
      {"a skew of 1e-5, as rounding may leave",
       {{1, 1e-5f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isSoundTransform(matrix(c.rows)), c.sound) << c.name;
  }
  // The look-at math itself passes, also for degenerate points.
  for (const Vec3& face : {Vec3{0.3f, 1.0f, -2.0f}, Vec3{0, 5, 0}, Vec3{0, 0, 0}}) {
    EXPECT_TRUE(isSoundTransform(lookAtTransform({0, 0, 0}, face)));
  }
}

}  // namespace
