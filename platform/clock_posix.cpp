// The monotonic clock and the sleeps on POSIX systems.
#include <cerrno>
#include <ctime>

#include "platform/clock.h"

namespace platform {

namespace {}  // namespace

std::int64_t monotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

void sleepMs(std::uint32_t ms) {
  timespec remaining{};
  remaining.tv_sec = static_cast<time_t>(ms / 1000);
  remaining.tv_nsec = static_cast<long>(ms % 1000) * kNsPerMs;
  // A signal cuts the sleep short; carry on with what is left so the pass period holds.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void sleepNs(std::int64_t ns) {
  if (ns <= 0) {
    return;
  }
  timespec remaining{};
  remaining.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  remaining.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
