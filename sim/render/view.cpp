// The frame renderer: one ray per pixel, intersected with the floor and with each overlay's plane.
#include "sim/render/view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render {

namespace {

struct V3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(V3 a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back unchanged instead of being divided by zero, so a caller that needs a
// direction has to check the length, as renderView does for a quad's normal.
V3 normalised(V3 a) {
  const double l = length(a);
  return l > 0.0 ? a * (1.0 / l) : a;
}

// Columns 0 to 2 of a pose are its x, y and z axes in world space, and column 3 is its position.
V3 column(const vr::HmdMatrix34_t& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }

// One NaN or infinity would spread through the ray arithmetic into the pixels, so renderView tests
// the head pose and each overlay's transform with this before using them.
bool allFinite(const vr::HmdMatrix34_t& m) {
  for (const auto& row : m.m) {
    for (const float value : row) {
      if (!std::isfinite(value)) return false;
    }
  }
  return true;
}

// Colours in [0, 1].
struct Colour {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

constexpr Colour kZenith{0.30, 0.45, 0.70};
constexpr Colour kHorizonSky{0.78, 0.84, 0.90};
constexpr Colour kHaze{0.62, 0.66, 0.70};
constexpr Colour kFloor{0.24, 0.26, 0.28};
constexpr Colour kGridLine{0.60, 0.63, 0.66};
constexpr Colour kHorizonLine{0.15, 0.17, 0.20};
// The nearest distance that counts as in front: projectToPixel measures it along the viewing
// direction, renderView along the ray.
constexpr double kNearMeters = 0.01;

struct Camera {
  V3 position;
  V3 right;
  V3 up;
  // The pose's z axis points behind the viewer, so the camera looks along its negative.
  V3 back;
  double focalPx = 1.0;
  double centreX = 0.0;
  double centreY = 0.0;
};

Camera makeCamera(const vr::HmdMatrix34_t& pose, const RenderSettings& settings) {
  Camera camera;
  camera.position = column(pose, 3);
  camera.right = column(pose, 0);
  camera.up = column(pose, 1);
  camera.back = column(pose, 2);
  // Half the angle, in radians, hence 360 and not 180. For 640 pixels across 100 degrees the focal
  // length is 320 / tan(50 degrees), about 268.5 pixels. It serves both directions, so the
  // vertical field of view follows from the picture's height.
  const double halfFov = settings.horizontalFovDeg * std::numbers::pi / 360.0;
  camera.focalPx = 0.5 * settings.widthPx / std::tan(halfFov);
  camera.centreX = 0.5 * settings.widthPx;
  camera.centreY = 0.5 * settings.heightPx;
  return camera;
}

// The unit ray through the image point (x, y).
V3 rayThrough(const Camera& camera, double x, double y) {
  const double a = (x - camera.centreX) / camera.focalPx;
  // Image y grows downward while the camera's up axis points up, so the difference is taken the
  // other way round from x.
  const double b = (camera.centreY - y) / camera.focalPx;
  return normalised(camera.right * a + camera.up * b - camera.back);
}

// Sky and floor through the image point (x, y): a sky that pales toward the horizon, a dark line
// one pixel wide on the horizon, and a floor at height 0 with a 1 m grid that fades into haze.
Colour background(const Camera& camera, V3 ray, double x, double y) {
  // Only rays close to level can have the horizon in their pixel; this spares the others two more
  // rays.
  if (std::fabs(ray.y) < 4.0 / camera.focalPx) {
    // The horizon crosses this pixel when its top and bottom edges look to either side of it.
    const double above = rayThrough(camera, x, y - 0.5).y;
    const double below = rayThrough(camera, x, y + 0.5).y;
    if ((above >= 0.0) != (below >= 0.0)) {
      return kHorizonLine;
    }
  }
  // With the eye at or below floor height there is no floor to draw, so downward rays get sky too,
  // mirrored by the fabs below. The zenith colour is reached at a slope of 0.625, about 39 degrees
  // up.
  if (ray.y > 0.0 || camera.position.y <= 0.0) {
    return mix(kHorizonSky, kZenith, std::min(1.0, std::fabs(ray.y) * 1.6));
  }
  // Distance along the unit ray to height 0: from 1.7 m up, a ray with y = -0.5 meets the floor
  // after 3.4 m.
  const double t = camera.position.y / -ray.y;
  const V3 hit = camera.position + ray * t;
  // Lines keep about a pixel's width however far away they are.
  const double halfWidth = 0.01 + 0.7 * t / camera.focalPx / std::max(-ray.y, 0.15);
  // Distance to the nearest whole metre, so 2.97 is 0.03 from a line. Being close in either x or z
  // is enough.
  const double dx = std::fabs(hit.x - std::round(hit.x));
  const double dz = std::fabs(hit.z - std::round(hit.z));
  // Haze thickens with distance and never quite covers the floor: about 63 percent at 25 m.
  const double haze = 1.0 - std::exp(-t / 25.0);
  Colour floor = kFloor;
  if (dx < halfWidth || dz < halfWidth) {
    // Lines also fade into the plain floor, and are gone at 40 m, which keeps the far grid from
    // turning into a solid band.
    floor = mix(kGridLine, kFloor, std::min(1.0, t / 40.0));
  }
  return mix(floor, kHaze, haze);
}

// One overlay ready for the ray tests.
struct Quad {
  V3 centre;
  // Unit vectors: renderView drops any scale in the transform, and the size comes only from the
  // two half extents.
  V3 axisX;
  V3 axisY;
  V3 normal;
  double halfWidth = 0.0;
  double halfHeight = 0.0;
  double alpha = 1.0;
  std::uint32_t sortOrder = 0;
  // Points into the caller's PictureSet, so a quad must not outlive the renderView call that made
  // it.
  const Picture* picture = nullptr;
};

struct Hit {
  double t = 0.0;
  std::uint32_t sortOrder = 0;
  float rgba[4] = {0, 0, 0, 0};  // premultiplied, the overlay's alpha applied
};

// Bilinear sample of one level at texel coordinates (s, r), clamped at the edges.
void sampleLevel(const Picture::Level& level, double s, double r, float out[4]) {
  // Texel centres lie at half coordinates, hence the 0.5. At width 4, s = 2.25 gives 1.75, a mix
  // of texels 1 and 2 with weight 0.75 on the second; beyond the outer centres the edge texel is
  // repeated.
  const double fx = std::clamp(s - 0.5, 0.0, static_cast<double>(level.width - 1));
  const double fy = std::clamp(r - 0.5, 0.0, static_cast<double>(level.height - 1));
  const int x0 = static_cast<int>(fx);
  const int y0 = static_cast<int>(fy);
  const int x1 = std::min(x0 + 1, level.width - 1);
  const int y1 = std::min(y0 + 1, level.height - 1);
  const float wx = static_cast<float>(fx - x0);
  const float wy = static_cast<float>(fy - y0);
  const auto texel = [&level](int x, int y) {
    return level.texels.data() + (static_cast<std::size_t>(y) * level.width + x) * 4;
  };
  const float* p00 = texel(x0, y0);
  const float* p10 = texel(x1, y0);
  const float* p01 = texel(x0, y1);
  const float* p11 = texel(x1, y1);
  for (int c = 0; c < 4; ++c) {
    const float top = p00[c] + (p10[c] - p00[c]) * wx;
    const float bottom = p01[c] + (p11[c] - p01[c]) * wx;
    out[c] = top + (bottom - top) * wy;
  }
}

// Samples the picture at (u, v) in [0, 1] (v down), blending the two levels around the footprint.
void samplePicture(const Picture& picture, double u, double v, double texelsPerPixel,
                   float out[4]) {
  // The picture must have at least one level, as size() - 1 would wrap round on none.
  const double maxLevel = static_cast<double>(picture.levels.size() - 1);
  // Each level halves the one before, so the base-2 logarithm picks it: 4 texels per pixel give
  // level 2, and 3 give 1.58, a mix of levels 1 and 2. An enlarged picture stays at level 0. The
  // small floor keeps the logarithm finite.
  const double lod = std::clamp(std::log2(std::max(texelsPerPixel, 1e-9)), 0.0, maxLevel);
  const int lower = static_cast<int>(lod);
  // On the last level both samples come from the same one, and the blend changes nothing.
  const int upper = std::min(lower + 1, static_cast<int>(maxLevel));
  const float blend = static_cast<float>(lod - lower);
  float a[4];
  float b[4];
  const Picture::Level& l0 = picture.levels[lower];
  const Picture::Level& l1 = picture.levels[upper];
  sampleLevel(l0, u * l0.width, v * l0.height, a);
  sampleLevel(l1, u * l1.width, v * l1.height, b);
  for (int c = 0; c < 4; ++c) {
    out[c] = a[c] + (b[c] - a[c]) * blend;
  }
}

std::uint8_t toByte(double value) {
  // Clamped before the conversion, as an out-of-range value would wrap in a byte.
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace

Picture preparePicture(const RgbaImage& image) {
  Picture picture;
  // An empty image gives a picture with no levels, which renderView passes over.
  if (image.width <= 0 || image.height <= 0) return picture;
  Picture::Level level;
  level.width = image.width;
  level.height = image.height;
  level.texels.resize(image.pixels.size());
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const float a = image.pixels[i + 3] / 255.0f;
    // Colours are stored multiplied by alpha, so the levels below and the bilinear samples can be
    // plain averages without transparent texels bleeding their colour into the edges.
    level.texels[i] = image.pixels[i] / 255.0f * a;
    level.texels[i + 1] = image.pixels[i + 1] / 255.0f * a;
    level.texels[i + 2] = image.pixels[i + 2] / 255.0f * a;
    level.texels[i + 3] = a;
  }
  picture.levels.push_back(std::move(level));
  // Halves until both sides are 1; a side that gets there first stays at 1. A 640 x 480 picture
  // ends up with 10 levels.
  while (picture.levels.back().width > 1 || picture.levels.back().height > 1) {
    // This reference points into the vector that grows at the end of the loop body, so it must not
    // be used after the push_back, which may move the levels.
    const Picture::Level& from = picture.levels.back();
    Picture::Level half;
    half.width = std::max(from.width / 2, 1);
    half.height = std::max(from.height / 2, 1);
    half.texels.assign(static_cast<std::size_t>(half.width) * half.height * 4, 0.0f);
    for (int y = 0; y < half.height; ++y) {
      for (int x = 0; x < half.width; ++x) {
        float* q = half.texels.data() + (static_cast<std::size_t>(y) * half.width + x) * 4;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            // On a side of length 1 the same texel is read twice, so the four weights of 0.25
            // still add up to 1.
            const int sx = std::min(2 * x + dx, from.width - 1);
            const int sy = std::min(2 * y + dy, from.height - 1);
            const float* p =
                from.texels.data() + (static_cast<std::size_t>(sy) * from.width + sx) * 4;
            for (int c = 0; c < 4; ++c) q[c] += 0.25f * p[c];
          }
        }
      }
    }
    picture.levels.push_back(std::move(half));
  }
  return picture;
}

std::optional<PixelPoint> projectToPixel(const vr::HmdMatrix34_t& headPose, const double point[3],
                                         const RenderSettings& settings) {
  const Camera camera = makeCamera(headPose, settings);
  const V3 d = V3{point[0], point[1], point[2]} - camera.position;
  // Depth along the viewing direction, not the straight distance to the point. Dividing by it
  // makes this the inverse of rayThrough.
  const double ahead = -dot(d, camera.back);
  // A point behind the camera would otherwise come out mirrored, and one level with it would
  // divide by zero. A point in front is returned even when it falls outside the picture.
  if (ahead <= kNearMeters) return std::nullopt;
  return PixelPoint{camera.centreX + camera.focalPx * dot(d, camera.right) / ahead,
                    camera.centreY - camera.focalPx * dot(d, camera.up) / ahead};
}

void renderView(const View& view, const PictureSet& pictures, const RenderSettings& settings,
                RgbaImage& out) {
  // A buffer of the right size is reused without clearing, which works because the loops below
  // write all four bytes of every pixel.
  if (out.width != settings.widthPx || out.height != settings.heightPx) {
    out = makeImage(settings.widthPx, settings.heightPx, Rgba{});
  }
  if (!allFinite(view.headPose)) {
    // No camera to draw from: a plain grey frame rather than rays of no direction.
    out = makeImage(settings.widthPx, settings.heightPx, Rgba{128, 128, 128, 255});
    return;
  }
  const Camera camera = makeCamera(view.headPose, settings);

  std::vector<Quad> quads;
  for (const OverlayView& overlay : view.overlays) {
    const double alpha = settings.ignoreOverlayAlpha ? 1.0 : std::clamp(overlay.alpha, 0.0f, 1.0f);
    // The comparisons are written as negations so that a NaN alpha or width is rejected too.
    if (!overlay.visible || !overlay.hasTransform || !(alpha > 0.0) ||
        !(overlay.widthMeters > 0.0f) || !std::isfinite(overlay.widthMeters) ||
        !allFinite(overlay.transform)) {
      continue;
    }
    const auto found = pictures.find(overlay.imagePath);
    if (found == pictures.end() || found->second.width() == 0) continue;
    const Picture& picture = found->second;
    Quad quad;
    quad.centre = column(overlay.transform, 3);
    quad.axisX = normalised(column(overlay.transform, 0));
    quad.axisY = normalised(column(overlay.transform, 1));
    // Has unit length, or zero when an axis is zero or the two are parallel; the test below relies
    // on that.
    quad.normal = normalised(cross(quad.axisX, quad.axisY));
    if (length(quad.normal) < 0.5) continue;  // a degenerate transform has no plane to draw on
    quad.halfWidth = 0.5 * overlay.widthMeters;
    // The height follows from the picture's shape: an 800 x 400 picture on an overlay 2 m wide has
    // half extents of 1 m and 0.5 m.
    quad.halfHeight = quad.halfWidth * picture.height() / picture.width();
    quad.alpha = alpha;
    quad.sortOrder = overlay.sortOrder;
    quad.picture = &picture;
    quads.push_back(quad);
  }

  // One list serves all pixels, with room for one hit per quad, so the inner loop never allocates.
  std::vector<Hit> hits;
  hits.reserve(quads.size());
  for (int py = 0; py < settings.heightPx; ++py) {
    for (int px = 0; px < settings.widthPx; ++px) {
      const V3 ray = rayThrough(camera, px + 0.5, py + 0.5);
      hits.clear();
      for (const Quad& quad : quads) {
        const double facing = dot(ray, quad.normal);
        // A ray almost parallel to the plane would divide by nearly zero. Only the size of the
        // value is tested, not its sign, so an overlay is drawn from behind as well, mirrored.
        if (std::fabs(facing) < 1e-9) continue;
        // The ray is a unit vector, so t is a distance: a plane 2 m away, met with facing 0.8, is
        // hit at 2.5 m.
        const double t = dot(quad.centre - camera.position, quad.normal) / facing;
        if (t <= kNearMeters) continue;
        const V3 local = camera.position + ray * t - quad.centre;
        const double u = dot(local, quad.axisX);
        const double v = dot(local, quad.axisY);
        if (std::fabs(u) > quad.halfWidth || std::fabs(v) > quad.halfHeight) continue;
        // How many texels one pixel covers on the quad, stretched when seen at a slant.
        const double metresPerPixel = t / camera.focalPx / std::max(std::fabs(facing), 0.25);
        // With 0.01 m per pixel, an 800 texel picture on a 2 m wide quad gives 4 texels per pixel.
        const double texelsPerPixel = metresPerPixel * quad.picture->width() / (2 * quad.halfWidth);
        Hit hit;
        hit.t = t;
        hit.sortOrder = quad.sortOrder;
        // Maps the quad's extent to 0 to 1. The second coordinate is flipped, because axisY points
        // up while picture rows run down.
        samplePicture(*quad.picture, 0.5 + 0.5 * u / quad.halfWidth,
                      0.5 - 0.5 * v / quad.halfHeight, texelsPerPixel, hit.rgba);
        // Clear parts of a picture are dropped here and cost no sorting or blending.
        if (hit.rgba[3] <= 0.0f) continue;
        // Colour and alpha are scaled together, which keeps the sample premultiplied.
        for (float& c : hit.rgba) c *= static_cast<float>(quad.alpha);
        hits.push_back(hit);
      }
      // Far to near; at equal depth the higher sort order is drawn last, on top.
      std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.t != b.t ? a.t > b.t : a.sortOrder < b.sortOrder;
      });
      Colour colour = background(camera, ray, px + 0.5, py + 0.5);
      for (const Hit& hit : hits) {
        // The hit's colour already carries its alpha, so only what lies behind is scaled: 0.5 at
        // alpha 0.5 over 0.2 gives 0.5 + 0.2 * 0.5 = 0.6. This holds only when going from far to
        // near.
        const double keep = 1.0 - hit.rgba[3];
        colour = {hit.rgba[0] + colour.r * keep, hit.rgba[1] + colour.g * keep,
                  hit.rgba[2] + colour.b * keep};
      }
      std::uint8_t* p = out.at(px, py);
      p[0] = toByte(colour.r);
      p[1] = toByte(colour.g);
      p[2] = toByte(colour.b);
      p[3] = 255;
    }
  }
}

}  // namespace render
