// Pictures in memory for the frame renderer: 8-bit RGBA images, reading and writing them as PNG
// files, and halving them for thumbnails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// One colour with straight (not premultiplied) alpha.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
};

// An image of width x height pixels, four bytes each (R, G, B, straight A), top row first.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t* at(int x, int y) {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// An image of the given size filled with `fill`.
RgbaImage makeImage(int width, int height, Rgba fill);

// Fills the rectangle [x, x + w) x [y, y + h), clipped to the image, with an opaque or blended
// colour (`fill.a` blends it over what is there).
void fillRect(RgbaImage& image, int x, int y, int w, int h, Rgba fill);

// Copies `source` into `target` with its top-left corner at (x, y), clipped.
void blit(RgbaImage& target, const RgbaImage& source, int x, int y);

// The image at half its width and height (rounded down, at least 1), each pixel the mean of the
// 2x2 block it covers, weighted by alpha so that transparent pixels lend no colour.
RgbaImage halfSize(const RgbaImage& image);

// Decodes the PNG file at `path` (UTF-8) into 8-bit RGBA; any PNG colour type and depth.
bool readPngFile(const std::string& path, RgbaImage& image, std::string& errorText);

// Writes `image` as an RGBA PNG file, replacing what is at `path`; favours speed over size.
bool writePngFile(const std::string& path, const RgbaImage& image, std::string& errorText);

}  // namespace render
