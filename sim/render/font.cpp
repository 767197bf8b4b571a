// The bitmap font and the time stamps drawn with it.
#include "sim/render/font.h"

#include <cstdint>
#include <cstdio>

namespace render {

namespace {

// One row per byte, top first; bit 4 is the leftmost pixel.
struct Glyph {
  char c;
  std::uint8_t rows[kGlyphHeight];
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
};

// A linear scan is enough for so few entries. Null stands for any character without an entry, a
// space included, and drawText then leaves that cell blank.
const Glyph* findGlyph(char c) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.c == c) return &glyph;
  }
  return nullptr;
}

}  // namespace

int textWidth(std::string_view text, int scale) {
  if (text.empty()) return 0;
  // Each character takes its glyph and one blank column, and the blank after the last is taken
  // off: "2.40s" at scale 2 is 5 * 6 * 2 - 2 = 58 pixels.
  return static_cast<int>(text.size()) * (kGlyphWidth + 1) * scale - scale;
}

void drawText(RgbaImage& image, int x, int y, std::string_view text, int scale, Rgba colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph* glyph = findGlyph(text[i]);
    if (glyph == nullptr) continue;
    // Placed by index rather than by a running position, so a skipped character still takes up its
    // cell and textWidth stays right.
    const int left = x + static_cast<int>(i) * (kGlyphWidth + 1) * scale;
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int col = 0; col < kGlyphWidth; ++col) {
        if ((glyph->rows[row] >> (kGlyphWidth - 1 - col)) & 1) {
          fillRect(image, left + col * scale, y + row * scale, scale, scale, colour);
        }
      }
    }
  }
}

std::string timeLabel(long long timeMs) {
  // A negative remainder would print a second minus sign after the point.
  if (timeMs < 0) timeMs = 0;
  char text[32];
  // Hundredths are cut, not rounded: 2409 ms gives "2.40s".
  std::snprintf(text, sizeof text, "%lld.%02llds", timeMs / 1000, (timeMs % 1000) / 10);
  return text;
}

// Whole steps only: 480 pixels give 3 and 640 give 4.
int labelScale(int widthPx) { return widthPx > 320 ? widthPx / 160 : 2; }

void drawCornerLabel(RgbaImage& image, std::string_view label, int scale) {
  const int pad = 2 * scale;
  const int boxWidth = textWidth(label, scale) + 2 * pad;
  const int boxHeight = kGlyphHeight * scale + 2 * pad;
  const int top = image.height - boxHeight;
  // The box goes first, because fillRect blends over what is there and would dim the text.
  fillRect(image, 0, top, boxWidth, boxHeight, Rgba{0, 0, 0, 170});
  drawText(image, pad, top + pad, label, scale, Rgba{255, 255, 255, 255});
}

}  // namespace render
