// The virtual clock behind platform::monotonicNowNs and the platform sleeps in tests.
#include "tests/support/virtual_clock.h"

#include "platform/clock.h"

namespace {
// Plain globals without a lock, so the code under test must read the time and sleep on one thread.
// They last from test to test until reset clears them.
std::int64_t gNowNs = 0;
std::function<void(std::int64_t)> gHook;
std::uint64_t gSleepCount = 0;
std::uint64_t gSleptMs = 0;
std::uint32_t gLastSleepMs = 0;
}  // namespace

namespace virtual_clock {

void reset(std::int64_t startNs) {
  gNowNs = startNs;
  gHook = nullptr;
  gSleepCount = 0;
  gSleptMs = 0;
  gLastSleepMs = 0;
}

std::int64_t nowNs() { return gNowNs; }

void advance(std::int64_t ns) { gNowNs += ns; }

void setSleepHook(std::function<void(std::int64_t)> hook) { gHook = std::move(hook); }

std::uint64_t sleepCount() { return gSleepCount; }
std::uint64_t sleptMs() { return gSleptMs; }
std::uint32_t lastSleepMs() { return gLastSleepMs; }

}  // namespace virtual_clock

namespace platform {

std::int64_t monotonicNowNs() { return gNowNs; }

void sleepMs(std::uint32_t ms) {
  // Time and the record move on before the hook runs, so a hook that reads them sees this sleep as
  // finished.
  gNowNs += static_cast<std::int64_t>(ms) * kNsPerMs;
  ++gSleepCount;
  gSleptMs += ms;
  gLastSleepMs = ms;
  if (gHook) {
    // Copy first: the hook may replace itself.
    auto hook = gHook;
    hook(gNowNs);
  }
}

void sleepNs(std::int64_t ns) {
  // A zero or negative sleep leaves the time alone, yet it still counts and runs the hook.
  gNowNs += ns > 0 ? ns : 0;
  ++gSleepCount;
  // Whole milliseconds only: 2'500'000 ns adds 2 here, though the time above moves by the full
  // amount.
  gSleptMs += static_cast<std::uint64_t>(ns > 0 ? ns / kNsPerMs : 0);
  gLastSleepMs = static_cast<std::uint32_t>(ns > 0 ? ns / kNsPerMs : 0);
  if (gHook) {
    auto hook = gHook;
    hook(gNowNs);
  }
}

}  // namespace platform
