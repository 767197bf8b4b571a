// The monotonic clock, the millisecond sleep and the finer one. The product links the real ones;
// tests of the run loop link a virtual clock with the same two functions instead.
#pragma once

#include <cstdint>

#include "platform/units.h"

namespace platform {

// Nanoseconds on a clock that never goes back; only differences mean anything.
std::int64_t monotonicNowNs();

// Sleeps at least `ms` milliseconds, with millisecond precision.
void sleepMs(std::uint32_t ms);

// Sleeps at least `ns` nanoseconds (none for 0 or less), as finely as the system allows: tens of
// microseconds on Linux and with Windows' high-resolution timer; where Windows has none, whole
// milliseconds.
void sleepNs(std::int64_t ns);

}  // namespace platform
