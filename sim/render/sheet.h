// The contact sheet: about a dozen frames of a run, evenly spread, shrunk and stamped with their
// run time, on one picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/render/image.h"

namespace render {

inline constexpr std::size_t kSheetFrames = 12;
inline constexpr int kSheetColumns = 3;

// A frame written during the run.
struct FrameFile {
  std::int64_t timeMs = 0;
  std::string path;
};

// Which of `count` frames the sheet shows: min(count, wanted) indices, the first and the last
// included, evenly spread, ascending and distinct.
std::vector<std::size_t> pickSheetFrames(std::size_t count, std::size_t wanted = kSheetFrames);

// Lays out the thumbnails (already shrunk and stamped) in rows of kSheetColumns on a dark sheet.
RgbaImage composeSheet(const std::vector<RgbaImage>& thumbnails);

// Reads the picked frames back, halves and stamps them, and writes the sheet to `sheetPath`.
// Frames that cannot be read are left out; false when none could be, or the sheet not written.
bool writeContactSheet(const std::vector<FrameFile>& frames, const std::string& sheetPath,
                       std::string& errorText);

}  // namespace render
