// A virtual monotonic clock for tests: it links in place of the real platform clock, and its
// sleep advances time instead of waiting, so seconds of retries take microseconds.
#pragma once

#include <cstdint>
#include <functional>

namespace virtual_clock {

// Sets the time to `startNs`, clears the hook and the sleep record.
void reset(std::int64_t startNs = 0);

// The current virtual time in nanoseconds.
std::int64_t nowNs();

// Moves time forward by `ns` without counting a sleep.
void advance(std::int64_t ns);

// Runs after every sleep, once time has moved on; a test uses it to change the world between
// passes (open the dashboard, start a producer, ...).
void setSleepHook(std::function<void(std::int64_t nowNs)> hook);

// How many sleeps ran since reset, and how many milliseconds they asked for in all.
std::uint64_t sleepCount();
std::uint64_t sleptMs();

// Milliseconds asked for by the most recent sleep.
std::uint32_t lastSleepMs();

}  // namespace virtual_clock
