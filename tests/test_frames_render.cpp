// The frame renderer: where overlays land in the picture, which ones are drawn, how they blend,
// and the pieces of the contact sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/units.h"
#include "sim/render/font.h"
#include "sim/render/image.h"
#include "sim/render/sheet.h"
#include "sim/render/view.h"

namespace {

using render::OverlayView;
using render::Rgba;
using render::RgbaImage;
using render::View;

using platform::kPi;

// A head at (x, y, z) turned left by yawDeg about +Y, no pitch or roll.
vr::HmdMatrix34_t headPose(float x, float y, float z, double yawDeg = 0.0) {
  // The columns are the head's right, up and backward axes in room coordinates. At yawDeg 90, c is
  // 0 and s is 1, so right becomes (0, 0, -1) and forward, the negated third column, becomes (-1,
  // 0, 0): the head looks along -X.
  const float c = static_cast<float>(std::cos(yawDeg * kPi / 180.0));
  const float s = static_cast<float>(std::sin(yawDeg * kPi / 180.0));
  vr::HmdMatrix34_t m{};
  m.m[0][0] = c;
  m.m[0][2] = s;
  m.m[1][1] = 1.0f;
  m.m[2][0] = -s;
  m.m[2][2] = c;
  m.m[0][3] = x;
  m.m[1][3] = y;
  m.m[2][3] = z;
  return m;
}

// An overlay whose transform is `pose`'s rotation moved to (x, y, z).
OverlayView overlayAt(const std::string& path, float x, float y, float z, float widthMeters,
                      const vr::HmdMatrix34_t& rotation = headPose(0, 0, 0)) {
  OverlayView overlay;
  overlay.key = path;
  overlay.imagePath = path;
  overlay.widthMeters = widthMeters;
  overlay.alpha = 1.0f;
  overlay.visible = true;
  overlay.hasTransform = true;
  // The copy also brings the position held in `rotation`; the three lines after it overwrite that,
  // so a caller may pass a complete head pose and only its turn is used.
  overlay.transform = rotation;
  overlay.transform.m[0][3] = x;
  overlay.transform.m[1][3] = y;
  overlay.transform.m[2][3] = z;
  return overlay;
}

// The default is square, so an overlay showing it is as high as it is wide unless a test asks for
// another size.
render::Picture solidPicture(Rgba colour, int width = 16, int height = 16) {
  return render::preparePicture(render::makeImage(width, height, colour));
}

bool isColour(const std::uint8_t* p, Rgba c, int tolerance = 3) {
  // The bytes are promoted to int before the subtraction, so a difference below zero does not
  // wrap. Alpha is not compared.
  return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
         std::abs(p[2] - c.b) <= tolerance;
}

// The pixels of one colour: how many, their centroid and their bounding box.
struct Blob {
  int count = 0;
  double centreX = 0.0;
  double centreY = 0.0;
  // The minimums start above and the maximums below every pixel index, so the first match sets all
  // four. With no match they keep these values, which is why callers check count before using the
  // box.
  int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
};

Blob findColour(const RgbaImage& image, Rgba colour) {
  Blob blob;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!isColour(image.at(x, y), colour)) continue;
      ++blob.count;
      // Half a pixel is added because pixel x covers x to x + 1. Columns 319 and 320 then average
      // to 320.0, the exact middle of a 640-pixel row.
      blob.centreX += x + 0.5;
      blob.centreY += y + 0.5;
      blob.minX = std::min(blob.minX, x);
      blob.maxX = std::max(blob.maxX, x);
      blob.minY = std::min(blob.minY, y);
      blob.maxY = std::max(blob.maxY, y);
    }
  }
  // Without a match the centroid stays at 0, 0 instead of becoming a division by zero.
  if (blob.count > 0) {
    blob.centreX /= blob.count;
    blob.centreY /= blob.count;
  }
  return blob;
}

// Any two of these differ by 255 in at least one channel, so a pixel within the tolerance of one
// can't be counted for another.
constexpr Rgba kMagenta{255, 0, 255, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// The 640 x 480, 100 degree camera's focal length in pixels.
const double kFocalPx = 320.0 / std::tan(50.0 * kPi / 180.0);

// A level head 1.7 m up looking along -Z, with pictures held in memory under made-up paths, so no
// file is read. GoogleTest builds a new fixture object for each test, so changes to view_,
// pictures_ or settings_ do not reach the next one.
class RenderViewTest : public ::testing::Test {
 protected:
  RenderViewTest() {
    view_.poseValid = true;
    view_.headPose = headPose(0.0f, 1.7f, 0.0f);
    pictures_["/magenta.png"] = solidPicture(kMagenta);
    pictures_["/green.png"] = solidPicture(kGreen);
    pictures_["/blue.png"] = solidPicture(kBlue);
    pictures_["/wide.png"] = solidPicture(kGreen, 32, 16);
  }

  // Starts from an empty image each time and relies on renderView to give it its size, so two
  // calls can be compared without traces of the first in the second.
  RgbaImage draw() {
    RgbaImage image;
    render::renderView(view_, pictures_, settings_, image);
    return image;
  }

  View view_;
  render::PictureSet pictures_;
  render::RenderSettings settings_;
};

TEST_F(RenderViewTest, QuadStraightAheadIsCentredAndSizedByItsDistance) {
  view_.overlays.push_back(overlayAt("/magenta.png", 0.0f, 1.7f, -2.0f, 0.5f));
  const RgbaImage image = draw();
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);
  const Blob blob = findColour(image, kMagenta);
  ASSERT_GT(blob.count, 0);
  EXPECT_NEAR(blob.centreX, 320.0, 0.5);
  EXPECT_NEAR(blob.centreY, 240.0, 0.5);
  // Size on screen is width over distance times the focal length: 0.5 / 2.0 * 268.5 is about 67
  // pixels.
  const double expectedSidePx = 0.5 / 2.0 * kFocalPx;
  // Both ends of the box are drawn pixels, hence the + 1.
  EXPECT_NEAR(blob.maxX - blob.minX + 1, expectedSidePx, 2.0);
  EXPECT_NEAR(blob.maxY - blob.minY + 1, expectedSidePx, 2.0);
}

TEST_F(RenderViewTest, PictureAspectSetsTheHeight) {
  view_.overlays.push_back(overlayAt("/wide.png", 0.0f, 1.7f, -2.0f, 0.8f));
  const Blob blob = findColour(draw(), kGreen);
  ASSERT_GT(blob.count, 0);
  // The picture is 32 x 16, so 0.8 m of width gives 0.4 m of height. At 2 m that is about 107 by
  // 54 pixels.
  EXPECT_NEAR(blob.maxX - blob.minX + 1, 0.4 * kFocalPx, 2.0);
  EXPECT_NEAR(blob.maxY - blob.minY + 1, 0.2 * kFocalPx, 2.0);
}

// The camera follows the head: a head turned to look along -X sees a quad placed there in the
// centre, and one placed at -Z off to its right.
TEST_F(RenderViewTest, CameraFollowsTheHeadRotationAndPosition) {
  // Turned 90 degrees, the head looks along -X and its right is -Z. The first quad, at x = -1, is
  // thus 2 m ahead, and the second, 1 m lower in z, is 1 m to the right. Both quads get the same
  // turn, as they would otherwise be seen edge-on.
  view_.headPose = headPose(1.0f, 1.2f, 3.0f, 90.0);
  view_.overlays.push_back(
      overlayAt("/magenta.png", -1.0f, 1.2f, 3.0f, 0.2f, headPose(0, 0, 0, 90.0)));
  view_.overlays.push_back(
      overlayAt("/green.png", -1.0f, 1.2f, 2.0f, 0.2f, headPose(0, 0, 0, 90.0)));
  const RgbaImage image = draw();
  const Blob ahead = findColour(image, kMagenta);
  const Blob right = findColour(image, kGreen);
  ASSERT_GT(ahead.count, 0);
  ASSERT_GT(right.count, 0);
  EXPECT_NEAR(ahead.centreX, 320.0, 0.5);
  EXPECT_NEAR(ahead.centreY, 240.0, 0.5);
  // 2 m ahead and 1 m to the right: 0.5 focal lengths right of the centre.
  EXPECT_NEAR(right.centreX, 320.0 + 0.5 * kFocalPx, 1.5);
  EXPECT_NEAR(right.centreY, 240.0, 0.5);
}

TEST_F(RenderViewTest, ProjectionMatchesWhereTheQuadIsDrawn) {
  const vr::HmdMatrix34_t pose = headPose(0.3f, 1.5f, -0.2f, 30.0);
  view_.headPose = pose;
  const double point[3] = {0.3 - 0.9, 1.2, -0.2 - 1.8};
  // Given the head's own rotation, the quad is parallel to the picture plane, so its centroid
  // falls on the projection of its centre. The point is about 2.01 m ahead, 0.12 m right and 0.3 m
  // down, which lands near pixel (336, 280); the quad is about 8 pixels wide there.
  view_.overlays.push_back(
      overlayAt("/magenta.png", float(point[0]), float(point[1]), float(point[2]), 0.06f, pose));
  const auto projected = render::projectToPixel(pose, point, settings_);
  ASSERT_TRUE(projected.has_value());
  const Blob blob = findColour(draw(), kMagenta);
  ASSERT_GT(blob.count, 0);
  EXPECT_NEAR(blob.centreX, projected->x, 1.0);
  EXPECT_NEAR(blob.centreY, projected->y, 1.0);

  // The horizontal offset is the opposite of the one above, which puts the point about 2 m behind
  // the eyes. A bare division by depth would still give a pixel, so the function has to report
  // that there is none.
  const double behind[3] = {0.3 + 0.9, 1.5, -0.2 + 1.8};
  EXPECT_FALSE(render::projectToPixel(pose, behind, settings_).has_value());
}

// Each of these overlays must leave the picture exactly as the empty scene draws it.
TEST_F(RenderViewTest, OverlaysThatMustNotShowDrawNothing) {
  // Drawn before any overlay is added; the cases are compared with it byte by byte.
  const RgbaImage empty = draw();
  struct Case {
    const char* name;
    void (*change)(OverlayView&);
  };
  const Case cases[] = {
      {"alpha 0", [](OverlayView& o) { o.alpha = 0.0f; }},
      {"negative alpha", [](OverlayView& o) { o.alpha = -0.5f; }},
      {"alpha not a number", [](OverlayView& o) { o.alpha = std::nanf(""); }},
      {"hidden", [](OverlayView& o) { o.visible = false; }},
      {"no transform", [](OverlayView& o) { o.hasTransform = false; }},
      {"no picture set", [](OverlayView& o) { o.imagePath.clear(); }},
      {"picture not decoded", [](OverlayView& o) { o.imagePath = "/missing.png"; }},
      {"width 0", [](OverlayView& o) { o.widthMeters = 0.0f; }},
      {"zero transform", [](OverlayView& o) { o.transform = vr::HmdMatrix34_t{}; }},
      {"transform not a number", [](OverlayView& o) { o.transform.m[1][1] = std::nanf(""); }},
      {"position infinite", [](OverlayView& o) { o.transform.m[2][3] = -INFINITY; }},
      {"width infinite", [](OverlayView& o) { o.widthMeters = INFINITY; }},
      {"behind the head", [](OverlayView& o) { o.transform.m[2][3] = 2.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an overlay that would show in the middle of the view and spoils one
    // property, so that property alone accounts for the empty picture.
    OverlayView overlay = overlayAt("/magenta.png", 0.0f, 1.7f, -1.0f, 0.5f);
    c.change(overlay);
    view_.overlays = {overlay};
    EXPECT_TRUE(draw().pixels == empty.pixels);
  }
}

// A head pose with no numbers in it gives a plain frame, never rays of no direction.
TEST_F(RenderViewTest, HeadPoseThatIsNotANumberGivesAPlainFrame) {
  view_.overlays.push_back(overlayAt("/magenta.png", 0.0f, 1.7f, -1.0f, 0.5f));
  // One bad number in the position is enough; the rotation is still valid.
  view_.headPose.m[0][3] = std::nanf("");
  const RgbaImage image = draw();
  ASSERT_EQ(image.width, 640);
  EXPECT_EQ(findColour(image, kMagenta).count, 0);
  // Compares the four channel bytes of the first and last pixels, which are equal in a frame of
  // one colour.
  EXPECT_TRUE(std::equal(image.at(0, 0), image.at(0, 0) + 4, image.at(639, 479)));
}

TEST_F(RenderViewTest, OverlayAlphaBlendsOverTheScene) {
  const RgbaImage empty = draw();
  OverlayView overlay = overlayAt("/magenta.png", 0.0f, 1.7f, -1.0f, 0.5f);
  overlay.alpha = 0.4f;
  view_.overlays = {overlay};
  const RgbaImage image = draw();
  // These pointers reach into `empty` and `image`, which are kept as named variables so that the
  // pixels outlive the checks below.
  const std::uint8_t* under = empty.at(320, 240);
  const std::uint8_t* p = image.at(320, 240);
  // Plain "over" blending: a scene value of 100 would give 0.4 * 255 + 0.6 * 100 = 162. Magenta
  // has no green, so that channel keeps just 60 percent of the scene.
  EXPECT_NEAR(p[0], 0.4 * 255 + 0.6 * under[0], 1.5);
  EXPECT_NEAR(p[1], 0.6 * under[1], 1.5);
  EXPECT_NEAR(p[2], 0.4 * 255 + 0.6 * under[2], 1.5);
  EXPECT_EQ(p[3], 255);

  settings_.ignoreOverlayAlpha = true;
  EXPECT_TRUE(isColour(draw().at(320, 240), kMagenta, 0));
  // With the setting on, even alpha 0, which otherwise hides an overlay, is drawn in full.
  overlay.alpha = 0.0f;
  view_.overlays = {overlay};
  EXPECT_TRUE(isColour(draw().at(320, 240), kMagenta, 0));
}

TEST_F(RenderViewTest, TransparentTexelsShowWhatIsBehind) {
  RgbaImage ring = render::makeImage(16, 16, kMagenta);
  for (int y = 4; y < 12; ++y) {
    // Clears alpha only. The texels stay magenta underneath, so a renderer that ignored texel
    // alpha would show magenta in the hole.
    for (int x = 4; x < 12; ++x) ring.at(x, y)[3] = 0;
  }
  pictures_["/ring.png"] = render::preparePicture(ring);
  view_.overlays.push_back(overlayAt("/ring.png", 0.0f, 1.7f, -1.0f, 0.5f));
  view_.overlays.push_back(overlayAt("/blue.png", 0.0f, 1.7f, -2.0f, 0.5f));
  const RgbaImage image = draw();
  // At 1 m the ring is about 134 pixels wide and its hole about 67, reaching 34 pixels from the
  // centre. The centre therefore looks through to the blue quad, while 60 pixels up is still
  // inside the ring, which ends at 67.
  EXPECT_TRUE(isColour(image.at(320, 240), kBlue));
  EXPECT_TRUE(isColour(image.at(320, 240 - 60), kMagenta));
}

// The nearer overlay covers the farther one whatever the order of the list or the sort order;
// at the same depth the higher sort order is on top.
TEST_F(RenderViewTest, DepthThenSortOrderDecidesWhatIsOnTop) {
  struct Case {
    const char* name;
    float greenZ;
    std::uint32_t greenSort;
    float blueZ;
    std::uint32_t blueSort;
    bool greenFirstInList;
    Rgba expected;
  };
  // In the first two cases blue has the higher sort order but lies farther away, so depth has to
  // outrank it. In the third, green wins although it comes first in the list, so drawing in list
  // order alone would fail.
  const Case cases[] = {
      {"nearer listed first", -1.0f, 0, -2.0f, 5, true, kGreen},
      {"nearer listed last", -1.0f, 0, -2.0f, 5, false, kGreen},
      {"same depth, higher sort wins", -1.5f, 1, -1.5f, 0, true, kGreen},
      {"same depth, higher sort wins listed last", -1.5f, 0, -1.5f, 1, true, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayView green = overlayAt("/green.png", 0.0f, 1.7f, c.greenZ, 0.4f);
    green.sortOrder = c.greenSort;
    OverlayView blue = overlayAt("/blue.png", 0.0f, 1.7f, c.blueZ, 0.4f);
    blue.sortOrder = c.blueSort;
    view_.overlays = c.greenFirstInList ? std::vector{green, blue} : std::vector{blue, green};
    EXPECT_TRUE(isColour(draw().at(320, 240), c.expected));
  }
}

// --- The contact sheet and its pieces ---------------------------------------------------------

TEST(ContactSheet, PicksFramesEvenlyWithBothEnds) {
  struct Case {
    std::size_t count;
    std::vector<std::size_t> expected;
  };
  // Twelve frames is the default limit. The picks follow i * (count - 1) / 11 rounded to the
  // nearest: with 13 frames, i = 6 gives 6.55 and so 7, which leaves frame 6 out.
  const Case cases[] = {
      {0, {}},
      {1, {0}},
      {3, {0, 1, 2}},
      {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {13, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}},
      {100, {0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(render::pickSheetFrames(c.count), c.expected);
  }
  const std::vector<std::size_t> two = render::pickSheetFrames(1000, 2);
  EXPECT_EQ(two, (std::vector<std::size_t>{0, 999}));
}

TEST(ContactSheet, LaysThumbnailsOutInRowsOfThree) {
  struct Case {
    std::size_t thumbnails;
    int width;
    int height;
  };
  // 40 x 30 thumbnails with 8-pixel gaps around each.
  const Case cases[] = {{1, 56, 46}, {3, 152, 46}, {4, 152, 84}, {12, 152, 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thumbnails);
    std::vector<RgbaImage> thumbnails(c.thumbnails, render::makeImage(40, 30, kGreen));
    // Only the last thumbnail is blue, so its position shows whether the rows are filled left to
    // right and then downwards.
    thumbnails.back() = render::makeImage(40, 30, kBlue);
    const RgbaImage sheet = render::composeSheet(thumbnails);
    EXPECT_EQ(sheet.width, c.width);
    EXPECT_EQ(sheet.height, c.height);
    const int last = static_cast<int>(c.thumbnails) - 1;
    // A column step is 40 + 8 pixels and a row step 30 + 8. For four thumbnails, last is 3, so x
    // is 8 and y is 46: the start of the second row.
    const int x = 8 + (last % 3) * 48;
    const int y = 8 + (last / 3) * 38;
    EXPECT_TRUE(isColour(sheet.at(x, y), kBlue, 0));
    EXPECT_TRUE(isColour(sheet.at(x + 39, y + 29), kBlue, 0));
    EXPECT_FALSE(isColour(sheet.at(x - 1, y), kBlue, 0));
  }
  EXPECT_EQ(render::composeSheet({}).width, 0);
}

TEST(ContactSheet, TimeLabelsInSeconds) {
  // Hundredths are cut, not rounded: 12345 ms gives 12.34 and 5 ms gives 0.00. Times below zero
  // are shown as zero.
  const std::pair<long long, const char*> cases[] = {{0, "0.00s"},        {5, "0.00s"},
                                                     {2400, "2.40s"},     {12345, "12.34s"},
                                                     {600000, "600.00s"}, {-20, "0.00s"}};
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(render::timeLabel(ms), text) << ms;
  }
}

TEST(ContactSheet, TextStaysInsideItsBoxAndUnknownCharactersDrawNothing) {
  RgbaImage image = render::makeImage(80, 30, Rgba{0, 0, 0, 255});
  render::drawText(image, 3, 4, "10.5s", 2, Rgba{255, 255, 255, 255});
  const Blob ink = findColour(image, Rgba{255, 255, 255, 255});
  ASSERT_GT(ink.count, 0);
  EXPECT_GE(ink.minX, 3);
  // maxX is the last inked column while the start plus the width is the first column past the box,
  // hence the strict comparison.
  EXPECT_LT(ink.maxX, 3 + render::textWidth("10.5s", 2));
  EXPECT_GE(ink.minY, 4);
  EXPECT_LT(ink.maxY, 4 + render::kGlyphHeight * 2);

  RgbaImage blank = render::makeImage(40, 20, Rgba{0, 0, 0, 255});
  render::drawText(blank, 0, 0, "xyz?", 1, Rgba{255, 255, 255, 255});
  EXPECT_EQ(findColour(blank, Rgba{255, 255, 255, 255}).count, 0);
}

// Halving weighs colours by their alpha: a transparent neighbour must not darken an edge.
TEST(RenderImage, HalvingIgnoresTheColourOfTransparentPixels) {
  // Three of the four pixels are transparent black. A plain average would turn 200 into 50;
  // weighted by alpha, the one opaque pixel alone sets the colour, and only alpha is averaged: 255
  // / 4 = 63.75, stored as 64.
  RgbaImage image = render::makeImage(2, 2, Rgba{0, 0, 0, 0});
  std::uint8_t* p = image.at(0, 0);
  p[0] = 200;
  p[1] = 100;
  p[2] = 50;
  p[3] = 255;
  const RgbaImage half = render::halfSize(image);
  ASSERT_EQ(half.width, 1);
  ASSERT_EQ(half.height, 1);
  EXPECT_EQ(half.at(0, 0)[0], 200);
  EXPECT_EQ(half.at(0, 0)[1], 100);
  EXPECT_EQ(half.at(0, 0)[2], 50);
  EXPECT_EQ(half.at(0, 0)[3], 64);
}

class PngFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random number and the test's name keep test processes running side by side out of each
    // other's folder, which TearDown deletes with all its contents.
    folder_ = std::filesystem::temp_directory_path() /
              ("gaze_render_" + std::to_string(std::random_device{}()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(PngFiles, WrittenImagesReadBackUnchanged) {
  // Unequal sides would expose swapped rows and columns. The corner pixel gets alpha 0 but keeps
  // its colour, so a round trip that cleared hidden colours would fail the comparison.
  RgbaImage image = render::makeImage(7, 5, Rgba{10, 20, 30, 255});
  image.at(6, 4)[3] = 0;
  image.at(3, 2)[0] = 250;
  const std::string path = (folder_ / "round_trip.png").string();
  std::string errorText;
  ASSERT_TRUE(render::writePngFile(path, image, errorText)) << errorText;
  RgbaImage back;
  ASSERT_TRUE(render::readPngFile(path, back, errorText)) << errorText;
  EXPECT_EQ(back.width, 7);
  EXPECT_EQ(back.height, 5);
  EXPECT_TRUE(back.pixels == image.pixels);
}

TEST_F(PngFiles, FailuresComeBackWithAReason) {
  const std::string notPng = (folder_ / "not.png").string();
  // The unnamed stream is destroyed at the end of the statement, so the text is on disk before it
  // is read.
  std::ofstream(notPng) << "plain text, not a picture";
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"missing", (folder_ / "missing.png").string()},
                        {"not a PNG", notPng},
                        {"a folder", folder_.string()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbaImage image;
    std::string errorText;
    EXPECT_FALSE(render::readPngFile(c.path, image, errorText));
    EXPECT_FALSE(errorText.empty());
    EXPECT_EQ(image.width, 0);
  }
  std::string errorText;
  // The parent folders do not exist, and the writer is expected to report that instead of creating
  // them.
  EXPECT_FALSE(render::writePngFile((folder_ / "no" / "such" / "f.png").string(),
                                    render::makeImage(2, 2, kGreen), errorText));
  EXPECT_FALSE(errorText.empty());
  // An image without pixels is refused as well. Only the result is checked, since errorText still
  // holds the reason from the call before.
  EXPECT_FALSE(render::writePngFile((folder_ / "empty.png").string(), RgbaImage{}, errorText));
}

}  // namespace
