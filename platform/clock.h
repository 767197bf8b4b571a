// The monotonic clock and the millisecond sleep. The product links the real ones; tests of the
// run loop link a virtual clock with the same two functions instead.
#pragma once

#include <cstdint>

#include "units.h"

namespace platform {

// Nanoseconds on a clock that never goes back; only differences mean anything.
std::int64_t monotonicNowNs();

// Sleeps at least `ms` milliseconds, with millisecond precision.
void sleepMs(std::uint32_t ms);

}  // namespace platform
