// A tiny bitmap font of our own for time stamps on frames: the digits, 'm', 's', '.' and space,
// 5 x 7 pixels each.
#pragma once

#include <string>
#include <string_view>

#include "sim/render/image.h"

namespace render {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// The width in pixels of `text` drawn at `scale` (one blank column between characters).
int textWidth(std::string_view text, int scale);

// Draws `text` with its top-left corner at (x, y), each font pixel a `scale` x `scale` square,
// clipped to the image. Characters the font lacks are drawn as blanks.
void drawText(RgbaImage& image, int x, int y, std::string_view text, int scale, Rgba colour);

// A run-time stamp such as "2.40s", from milliseconds.
std::string timeLabel(long long timeMs);

// The font scale for labels on a picture `widthPx` wide: 2 up to 320 pixels, growing with it.
int labelScale(int widthPx);

// Draws `label` on a dark box at the image's bottom-left corner.
void drawCornerLabel(RgbaImage& image, std::string_view label, int scale);

}  // namespace render
