// Checking a picture file the way the runtime loads one: a readable PNG, decoded in full.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <vector>

namespace sim {

// Decodes the PNG at the absolute UTF-8 `path` and gives its size. VROverlayError_InvalidParameter
// for a null, empty or relative path; VROverlayError_UnableToLoadFile when nothing readable is
// there (missing, a folder, no access); VROverlayError_InvalidTexture when it is not a PNG that
// decodes.
vr::EVROverlayError loadPngImage(const char* path, std::uint32_t& width, std::uint32_t& height);

// Whether `path` is absolute in POSIX ("/...") or Windows ("C:\...", "C:/...", "\\server\...")
// form.
bool isAbsolutePath(const char* path);

// Reads the regular file at the UTF-8 `path` whole; false for anything else (missing, a folder,
// not readable). Manifests are read the same way.
bool readFile(const char* utf8Path, std::vector<unsigned char>& bytes);

}  // namespace sim
