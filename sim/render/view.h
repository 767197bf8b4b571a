// What the wearer would see, drawn from the runtime's state: a pinhole camera at the head looking
// along the head's -Z, a floor grid and horizon, and every shown overlay's picture at its absolute
// transform, blended by depth. Pure: a View and decoded pictures in, an image out.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/render/image.h"

namespace render {

// One overlay as the runtime holds it.
struct OverlayView {
  std::string key;
  std::string imagePath;  // absolute; empty while no picture is set
  float widthMeters = 0.0f;
  float alpha = 1.0f;
  bool visible = false;
  std::uint32_t sortOrder = 0;
  bool hasTransform = false;
  vr::HmdMatrix34_t transform{};  // absolute, standing space
};

// The runtime's state at one moment, as much of it as a picture shows.
struct View {
  std::int64_t timeNs = 0;  // since Init
  bool poseValid = false;
  vr::HmdMatrix34_t headPose{};
  bool dashboardOpen = false;
  std::vector<OverlayView> overlays;
};

// The camera and what the frame shows.
struct RenderSettings {
  int widthPx = 640;
  int heightPx = 480;
  double horizontalFovDeg = 100.0;
  // Draws shown overlays at full opacity whatever their alpha, to check where they stand while
  // the fade hides them.
  bool ignoreOverlayAlpha = false;
};

// A picture ready to sample: premultiplied RGBA in floats, with its chain of halved levels so that
// a small overlay far away is drawn smooth rather than aliased.
struct Picture {
  struct Level {
    int width = 0;
    int height = 0;
    std::vector<float> texels;  // premultiplied r, g, b, a in [0, 1]
  };
  std::vector<Level> levels;  // levels[0] is the full picture
  int width() const { return levels.empty() ? 0 : levels[0].width; }
  int height() const { return levels.empty() ? 0 : levels[0].height; }
};

// Prepares a decoded picture for drawing.
Picture preparePicture(const RgbaImage& image);

// Pictures by the absolute path the runtime was given.
using PictureSet = std::map<std::string, Picture>;

// A point on the image plane, in pixels from the top-left corner (pixel (i, j) spans
// [i, i + 1) x [j, j + 1)).
struct PixelPoint {
  double x = 0.0;
  double y = 0.0;
};

// Where the world point `point` (standing space) lands in the image seen from `headPose`; none
// when it is not in front of the camera.
std::optional<PixelPoint> projectToPixel(const vr::HmdMatrix34_t& headPose, const double point[3],
                                         const RenderSettings& settings);

// Draws the view from `view.headPose` into `out` (resized to the settings). Overlays that are
// hidden, have no transform, no picture in `pictures`, no width or an alpha of 0 are not drawn;
// equal depths are settled by sort order, higher on top.
void renderView(const View& view, const PictureSet& pictures, const RenderSettings& settings,
                RgbaImage& out);

}  // namespace render
