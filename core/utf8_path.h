// Paths as UTF-8 text and back: the runtime, the command lines and the programs' lines speak
// UTF-8, std::filesystem the system's own encoding (UTF-16 on Windows, where a narrow string would
// be read in the system's code page and lose every letter that page lacks).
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
