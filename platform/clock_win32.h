// Windows-only parts of the clock, for the tests and benchmarks that check the pass period holds:
// how a counter reading becomes nanoseconds, and which way sleepMs waits.
#pragma once

#include <cstdint>

namespace platform {

// `ticks` of a counter running at `frequency` per second, in nanoseconds. Exact and free of
// overflow for any tick count whose time fits in 64 bits.
std::int64_t counterTicksToNs(std::int64_t ticks, std::int64_t frequency);

enum class SleepMechanism {
  kHighResolutionTimer,  // a waitable timer with CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
  kSystemTickAt1Ms,      // Sleep() with the process's timer rate raised to 1 ms
};

// The mechanism sleepMs uses on the calling thread.
SleepMechanism sleepMechanism();

}  // namespace platform
