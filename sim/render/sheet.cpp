// Building the contact sheet from the frame files.
#include "sim/render/sheet.h"

#include <algorithm>

#include "sim/render/font.h"

namespace render {

namespace {

constexpr int kGapPx = 8;
constexpr Rgba kSheetBackground{28, 28, 30, 255};

}  // namespace

std::vector<std::size_t> pickSheetFrames(std::size_t count, std::size_t wanted) {
  std::vector<std::size_t> picked;
  const std::size_t n = std::min(count, wanted);
  if (n == 0) return picked;
  // One frame is handled apart, because the spacing below divides by n - 1.
  if (n == 1) return {0};
  for (std::size_t k = 0; k < n; ++k) {
    // Rounded to the nearest frame; with n <= count the indices never repeat.
    picked.push_back((k * (count - 1) + (n - 1) / 2) / (n - 1));
  }
  return picked;
}

RgbaImage composeSheet(const std::vector<RgbaImage>& thumbnails) {
  if (thumbnails.empty()) return RgbaImage{};
  int cellWidth = 0;
  int cellHeight = 0;
  // The largest width and height set the cell for all, so thumbnails of mixed sizes cannot
  // overlap; a smaller one sits at its cell's top left.
  for (const RgbaImage& t : thumbnails) {
    cellWidth = std::max(cellWidth, t.width);
    cellHeight = std::max(cellHeight, t.height);
  }
  const int count = static_cast<int>(thumbnails.size());
  const int columns = std::min(count, kSheetColumns);
  // Rounded up, so a part-filled row counts: 7 thumbnails take 3 rows.
  const int rows = (count + kSheetColumns - 1) / kSheetColumns;
  // There is one gap more than there are cells each way, which leaves a margin on every side.
  RgbaImage sheet = makeImage(columns * cellWidth + (columns + 1) * kGapPx,
                              rows * cellHeight + (rows + 1) * kGapPx, kSheetBackground);
  for (int i = 0; i < count; ++i) {
    const int column = i % kSheetColumns;
    const int row = i / kSheetColumns;
    blit(sheet, thumbnails[i], kGapPx + column * (cellWidth + kGapPx),
         kGapPx + row * (cellHeight + kGapPx));
  }
  return sheet;
}

bool writeContactSheet(const std::vector<FrameFile>& frames, const std::string& sheetPath,
                       std::string& errorText) {
  std::vector<RgbaImage> thumbnails;
  for (const std::size_t index : pickSheetFrames(frames.size())) {
    RgbaImage frame;
    std::string readError;
    if (!readPngFile(frames[index].path, frame, readError)) {
      // Kept in case no frame can be read. A later success does not clear it, so callers go by the
      // return value.
      errorText = frames[index].path + ": " + readError;
      continue;
    }
    RgbaImage thumbnail = halfSize(frame);
    // Stamped after halving, so that the text is not shrunk with the picture.
    drawCornerLabel(thumbnail, timeLabel(frames[index].timeMs), labelScale(thumbnail.width));
    thumbnails.push_back(std::move(thumbnail));
  }
  if (thumbnails.empty()) {
    if (errorText.empty()) errorText = "no frames";
    return false;
  }
  return writePngFile(sheetPath, composeSheet(thumbnails), errorText);
}

}  // namespace render
