// The program's messages: one fixed text, optionally followed by a detail (a runtime error text or
// a path), then the line end, flushed at once. No allocation, so the frame pass may write them.
// The program's own lines never wait for a reader: a line the stream cannot take at once is
// dropped and counted, and the next line that gets through says how many went before it.
// Every line printed to standard output or error also goes to the program's log, when it keeps
// one (platform::startProgramLog), dropped or not.
#pragma once

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "log_file.h"
#include "output_stream.h"

// The tools' lines, to the streams they are given (files in tests).
inline void writeLine(std::FILE* stream, std::string_view text, std::string_view detail = {}) {
  if (stream == stdout || stream == stderr) {
    platform::writeLogLine(text, detail);
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  if (!detail.empty()) {
    std::fwrite(detail.data(), 1, detail.size(), stream);  // an empty view's data() may be null
  }
  std::fputc('\n', stream);
  std::fflush(stream);
}

namespace output_lines_detail {

// Lines dropped on standard output and standard error since the last one that got through.
inline std::atomic<std::uint64_t> droppedLines[2];

// Appends as much of `part` as fits before the line's last byte, which is kept for its end.
inline void append(char (&line)[platform::kMaxWholeWriteBytes], std::size_t& used,
                   std::string_view part) {
  const std::size_t room = sizeof line - 1 - used;
  const std::size_t taken = part.size() < room ? part.size() : room;
  if (taken > 0) {
    std::memcpy(line + used, part.data(), taken);
    used += taken;
  }
}

inline void writeStreamLine(platform::OutputStream stream, std::string_view text,
                            std::string_view detail) {
  std::atomic<std::uint64_t>& dropped =
      droppedLines[stream == platform::OutputStream::kOut ? 0 : 1];
  platform::writeLogLine(text, detail);
  char line[platform::kMaxWholeWriteBytes];
  std::size_t used = 0;
  const std::uint64_t droppedBefore = dropped.load(std::memory_order_relaxed);
  if (droppedBefore > 0) {
    char count[24]{};
    const std::to_chars_result end = std::to_chars(count, count + sizeof count, droppedBefore);
    append(line, used, "(");
    append(line, used, std::string_view(count, static_cast<std::size_t>(end.ptr - count)));
    append(line, used,
           droppedBefore == 1 ? " line before this one was dropped: the stream was full)\n"
                              : " lines before this one were dropped: the stream was full)\n");
  }
  append(line, used, text);
  append(line, used, detail);
  line[used++] = '\n';
  if (platform::writeWithoutWaiting(stream, line, used)) {
    dropped.store(0, std::memory_order_relaxed);
  } else {
    dropped.store(droppedBefore + 1, std::memory_order_relaxed);
  }
}

}  // namespace output_lines_detail

// Progress lines go to standard output.
inline void writeOutLine(std::string_view text) {
  output_lines_detail::writeStreamLine(platform::OutputStream::kOut, text, {});
}

// Errors go to standard error. A null detail (as a runtime may hand back) writes nothing for it.
inline void writeErrLine(std::string_view text, const char* detail = nullptr) {
  output_lines_detail::writeStreamLine(
      platform::OutputStream::kErr, text,
      detail != nullptr ? std::string_view(detail) : std::string_view());
}
