// The program's messages: one fixed text, optionally followed by a detail (a runtime error text or
// a path), then the line end, flushed at once. No allocation, so the frame pass may write them.
#pragma once

#include <cstdio>
#include <string_view>

inline void writeLine(std::FILE* stream, std::string_view text, std::string_view detail = {}) {
  std::fwrite(text.data(), 1, text.size(), stream);
  if (!detail.empty()) {
    std::fwrite(detail.data(), 1, detail.size(), stream);  // an empty view's data() may be null
  }
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Progress lines go to standard output.
inline void writeOutLine(std::string_view text) { writeLine(stdout, text); }

// Errors go to standard error. A null detail (as a runtime may hand back) writes nothing for it.
inline void writeErrLine(std::string_view text, const char* detail = nullptr) {
  writeLine(stderr, text, detail != nullptr ? std::string_view(detail) : std::string_view());
}
