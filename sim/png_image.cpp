// Picture files: the path rules, reading the bytes, and a full decode with libpng so that a
// truncated or corrupt file is refused as a runtime would refuse it.
#include "sim/png_image.h"

#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace sim {

namespace {

bool isSlash(char c) { return c == '/' || c == '\\'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool readFile(const char* utf8Path, std::vector<unsigned char>& bytes) {
  const std::string text(utf8Path);
  const std::filesystem::path path(std::u8string(text.begin(), text.end()));
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool isAbsolutePath(const char* path) {
  if (path == nullptr) return false;
  if (path[0] == '/') return true;
  if (isSlash(path[0]) && isSlash(path[1])) return true;
  return isDriveLetter(path[0]) && path[1] == ':' && isSlash(path[2]);
}

vr::EVROverlayError loadPngImage(const char* path, std::uint32_t& width, std::uint32_t& height) {
  if (path == nullptr || path[0] == '\0' || !isAbsolutePath(path)) {
    return vr::VROverlayError_InvalidParameter;
  }
  std::vector<unsigned char> bytes;
  if (!readFile(path, bytes)) return vr::VROverlayError_UnableToLoadFile;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return vr::VROverlayError_InvalidTexture;
  }
  image.format = PNG_FORMAT_RGBA;
  // Decoding in full finds damage anywhere in the file; a picture too large to hold is refused.
  std::vector<unsigned char> pixels;
  try {
    pixels.resize(PNG_IMAGE_SIZE(image));
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    return vr::VROverlayError_InvalidTexture;
  }
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return vr::VROverlayError_InvalidTexture;
  }
  width = image.width;
  height = image.height;
  return vr::VROverlayError_None;
}

}  // namespace sim
