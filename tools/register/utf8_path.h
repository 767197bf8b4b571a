// The register tool's paths as UTF-8 text and back: the runtime and the tool's lines speak UTF-8,
// std::filesystem the system's own encoding.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string toUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
