// Standard output and standard error written without ever waiting for their reader: a launcher
// that keeps a pipe and never drains it must not stop the frame loop.
#pragma once

#include <cstddef>

namespace platform {

enum class OutputStream { kOut, kErr };

// The most one write takes whole: a pipe takes up to this many bytes at once or none of them.
inline constexpr std::size_t kMaxWholeWriteBytes = 512;

// Writes `bytes` bytes (at most kMaxWholeWriteBytes) to the stream as it is now (a stream moved
// with dup2 is followed), at once: true when all of them were taken, false when the stream could
// take nothing without waiting (a full pipe, a terminal held by flow control), has no reader or
// is not open. Never a part of them into a pipe. Makes system calls; thread-safe.
bool writeWithoutWaiting(OutputStream stream, const char* data, std::size_t bytes);

}  // namespace platform
