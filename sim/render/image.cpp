// RGBA images and their PNG files, through libpng's simplified interface (no setjmp here).
#include "sim/render/image.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/file_path.h"

namespace render {

namespace {

// Closes the file on every way out of readPngFile. unique_ptr skips the deleter for a null
// pointer, so a failed open needs no care here. writePngFile closes by hand instead, because it
// needs the result of fclose.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace

RgbaImage makeImage(int width, int height, Rgba fill) {
  RgbaImage image;
  // A negative side counts as zero; converted to size_t as it is, it would become a huge
  // allocation.
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = fill.r;
    image.pixels[i + 1] = fill.g;
    image.pixels[i + 2] = fill.b;
    image.pixels[i + 3] = fill.a;
  }
  return image;
}

void fillRect(RgbaImage& image, int x, int y, int w, int h, Rgba fill) {
  // Clipping comes before the loops, so a rectangle wholly outside the image leaves an empty range
  // and touches nothing.
  const int x0 = std::max(x, 0);
  const int y0 = std::max(y, 0);
  const int x1 = std::min(x + w, image.width);
  const int y1 = std::min(y + h, image.height);
  const int keep = 255 - fill.a;
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      std::uint8_t* p = image.at(px, py);
      // Adding 127 before dividing by 255 rounds to the nearest value. Black at alpha 170 over 200
      // keeps 85 parts of it: (200 * 85 + 127) / 255 = 67.
      p[0] = static_cast<std::uint8_t>((fill.r * fill.a + p[0] * keep + 127) / 255);
      p[1] = static_cast<std::uint8_t>((fill.g * fill.a + p[1] * keep + 127) / 255);
      p[2] = static_cast<std::uint8_t>((fill.b * fill.a + p[2] * keep + 127) / 255);
      // Over an opaque pixel this comes to exactly 255 again, whatever the fill's alpha.
      p[3] = static_cast<std::uint8_t>(fill.a + (p[3] * keep + 127) / 255);
    }
  }
}

void blit(RgbaImage& target, const RgbaImage& source, int x, int y) {
  for (int sy = 0; sy < source.height; ++sy) {
    const int ty = y + sy;
    if (ty < 0 || ty >= target.height) continue;
    for (int sx = 0; sx < source.width; ++sx) {
      const int tx = x + sx;
      if (tx < 0 || tx >= target.width) continue;
      // All four bytes are copied, alpha too: the source replaces the target's pixels and is not
      // blended with them.
      std::copy_n(source.at(sx, sy), 4, target.at(tx, ty));
    }
  }
}

RgbaImage halfSize(const RgbaImage& image) {
  RgbaImage half = makeImage(std::max(image.width / 2, 1), std::max(image.height / 2, 1), Rgba{});
  // An empty image gives a single opaque black pixel. It must return here, as the clamping below
  // would turn a side of 0 into index -1.
  if (image.width == 0 || image.height == 0) return half;
  for (int y = 0; y < half.height; ++y) {
    for (int x = 0; x < half.width; ++x) {
      unsigned sum[4] = {0, 0, 0, 0};
      unsigned count = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          // The clamp matters for a side of 1, whose only pixel is then read twice. With an odd
          // side the last column or row is left out: width 5 gives 2 pixels, covering columns 0 to
          // 3.
          const int sx = std::min(2 * x + dx, image.width - 1);
          const int sy = std::min(2 * y + dy, image.height - 1);
          const std::uint8_t* p = image.at(sx, sy);
          // Colour is weighted by alpha: one opaque red pixel among three transparent ones gives
          // sums of 65025 and 255, so the result is still full red, with alpha (255 + 2) / 4 = 64.
          sum[0] += p[0] * p[3];
          sum[1] += p[1] * p[3];
          sum[2] += p[2] * p[3];
          sum[3] += p[3];
          ++count;
        }
      }
      std::uint8_t* q = half.at(x, y);
      for (int c = 0; c < 3; ++c) {
        // A wholly transparent block has no weight to divide by and becomes black with alpha 0.
        q[c] = sum[3] == 0 ? 0 : static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]);
      }
      q[3] = static_cast<std::uint8_t>((sum[3] + count / 2) / count);
    }
  }
  return half;
}

bool readPngFile(const std::string& path, RgbaImage& image, std::string& errorText) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // The file opened here, by its UTF-8 name: libpng's own open takes the system's code page.
  const OpenFile file(platform::openFileUtf8(path.c_str(), "rb"));
  if (file == nullptr) {
    errorText = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  // This reads only the header, so the size can be checked before memory is taken for the pixels.
  // On failure libpng has already released its own state.
  if (png_image_begin_read_from_stdio(&png, file.get()) == 0) {
    errorText = png.message;
    return false;
  }
  // Set before the size is computed and the pixels are read, since both go by it; libpng converts
  // other colour types and depths to this layout.
  png.format = PNG_FORMAT_RGBA;
  // The renderer has no use for pictures this large; refusing them keeps a bad file from
  // exhausting memory.
  constexpr png_uint_32 kMaxSide = 16384;
  if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
    png_image_free(&png);
    errorText = "picture size out of range";
    return false;
  }
  // Decoded into a local, so that the caller's image is left as it was when anything fails.
  RgbaImage decoded;
  decoded.width = static_cast<int>(png.width);
  decoded.height = static_cast<int>(png.height);
  try {
    // The largest size let through, 16384 x 16384, needs 1 GiB, so running out of memory is an
    // ordinary failure here and not an exception for the caller.
    decoded.pixels.resize(PNG_IMAGE_SIZE(png));
  } catch (const std::bad_alloc&) {
    png_image_free(&png);
    errorText = "out of memory";
    return false;
  }
  // A row stride of 0 means rows packed without padding, top row first, which is the layout
  // RgbaImage::at computes with.
  if (png_image_finish_read(&png, nullptr, decoded.pixels.data(), 0, nullptr) == 0) {
    errorText = png.message;
    png_image_free(&png);
    return false;
  }
  image = std::move(decoded);
  return true;
}

bool writePngFile(const std::string& path, const RgbaImage& image, std::string& errorText) {
  // Checked before the open, which would already have emptied an existing file.
  if (image.width <= 0 || image.height <= 0) {
    errorText = "empty image";
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png.flags = PNG_IMAGE_FLAG_FAST;
  std::FILE* file = platform::openFileUtf8(path.c_str(), "wb");
  if (file == nullptr) {
    errorText = std::string("cannot open it for writing: ") + std::strerror(errno);
    return false;
  }
  const bool written =
      png_image_write_to_stdio(&png, file, 0, image.pixels.data(), 0, nullptr) != 0;
  // Closing writes out what is still buffered, so a full disk may show up only here. It runs even
  // when the write failed, so the file is closed either way.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    errorText = written ? "cannot finish writing it" : png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

}  // namespace render
