// The program's and the tools' messages: one fixed text, optionally followed by a detail (a
// runtime error text or a path), then the line end, flushed at once. The program's need no
// allocation, so the frame pass may write them. No line waits for a reader: a line the stream
// cannot take at once is dropped and counted, and the next line that gets through says how many
// went before it. Standard output and error are written only through here, never through the C
// library's buffers, which would wait. Every line printed to standard output or error also goes
// to the program's log, when it keeps one (platform::startProgramLog), dropped or not.
#pragma once

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/log_file.h"
#include "platform/output_stream.h"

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
                            std::string_view detail, std::string_view tail = {}) {
  std::atomic<std::uint64_t>& dropped =
      droppedLines[stream == platform::OutputStream::kOut ? 0 : 1];
  if (tail.empty()) {
    platform::writeLogLine(text, detail);
  }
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
  const std::size_t textStart = used;
  append(line, used, text);
  append(line, used, detail);
  if (!tail.empty()) {
    append(line, used, tail);
    platform::writeLogLine(std::string_view(line + textStart, used - textStart));
  }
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

// Errors go to standard error, with a fixed `tail` after the detail when given. A null detail (as
// a runtime may hand back) writes nothing for it.
inline void writeErrLine(std::string_view text, const char* detail = nullptr,
                         std::string_view tail = {}) {
  output_lines_detail::writeStreamLine(
      platform::OutputStream::kErr, text,
      detail != nullptr ? std::string_view(detail) : std::string_view(), tail);
}

namespace output_lines_detail {

// Whether a long line was cut off after a part of it got through: the next one starts a line.
inline std::atomic<bool> brokenLine[2];

// A tool's line of any length to standard output or error, by the same rule as the program's:
// never waiting. A line longer than one whole write goes out in parts; once a part is refused,
// the rest of the line is dropped and counted.
inline void writeToolLine(platform::OutputStream stream, std::string_view text,
                          std::string_view detail) {
  const int index = stream == platform::OutputStream::kOut ? 0 : 1;
  std::atomic<std::uint64_t>& dropped = droppedLines[index];
  const std::uint64_t droppedBefore = dropped.load(std::memory_order_relaxed);
  std::string line;
  if (brokenLine[index].load(std::memory_order_relaxed)) {
    line += '\n';
  }
  if (droppedBefore > 0) {
    line += "(" + std::to_string(droppedBefore) +
            (droppedBefore == 1 ? " line before this one was dropped: the stream was full)\n"
                                : " lines before this one were dropped: the stream was full)\n");
  }
  line.append(text).append(detail) += '\n';
  for (std::size_t at = 0; at < line.size(); at += platform::kMaxWholeWriteBytes) {
    const std::size_t part = std::min(line.size() - at, platform::kMaxWholeWriteBytes);
    if (!platform::writeWithoutWaiting(stream, line.data() + at, part)) {
      dropped.store(droppedBefore + 1, std::memory_order_relaxed);
      brokenLine[index].store(at > 0, std::memory_order_relaxed);
      return;
    }
  }
  dropped.store(0, std::memory_order_relaxed);
  brokenLine[index].store(false, std::memory_order_relaxed);
}

}  // namespace output_lines_detail

// The tools' lines, to the streams they are given. Standard output and error follow the
// program's rule: a line that cannot be written at once is dropped and counted, so that a reader
// that never reads cannot stop a tool's work or its exit. Other streams (files in tests) are
// written and flushed as they are.
inline void writeLine(std::FILE* stream, std::string_view text, std::string_view detail = {}) {
  if (stream == stdout || stream == stderr) {
    platform::writeLogLine(text, detail);
    output_lines_detail::writeToolLine(
        stream == stdout ? platform::OutputStream::kOut : platform::OutputStream::kErr, text,
        detail);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  if (!detail.empty()) {
    std::fwrite(detail.data(), 1, detail.size(), stream);  // an empty view's data() may be null
  }
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Several lines (a table, a help page) as writeLine writes each; a last line without its line end
// gets one.
inline void writeLines(std::FILE* stream, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    writeLine(stream, text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}
