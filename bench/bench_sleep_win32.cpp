// How long a 16 ms sleep lasts on Windows: sleepMs against plain Sleep(), which waits for the
// system's timer tick (15.6 ms by default) and so turns 16 ms into about 31. A plain program
// rather than a Google Benchmark one, which is not packaged for MinGW. Under Wine the numbers are
// only indicative: Wine's own timers decide them.
// Usage: bench_sleep_win32 [samples]   (default 60)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/clock_win32.h"
#include "platform/windows_lean.h"

namespace {

constexpr std::uint32_t kSleepMs = 16;

template <class SleepFn>
void measure(const char* what, int samples, SleepFn sleep) {
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const std::int64_t before = platform::monotonicNowNs();
    sleep();
    ms.push_back(static_cast<double>(platform::monotonicNowNs() - before) / platform::kNsPerMs);
  }
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
  std::printf("%-22s min %6.2f  median %6.2f  p95 %6.2f  max %6.2f ms\n", what, ms.front(), at(0.5),
              at(0.95), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  std::printf("%d sleeps of %u ms each; sleepMs waits on %s\n", samples, kSleepMs,
              platform::sleepMechanism() == platform::SleepMechanism::kHighResolutionTimer
                  ? "a high-resolution waitable timer"
                  : "Sleep() with the timer rate raised to 1 ms");
  measure("platform::sleepMs(16)", samples, [] { platform::sleepMs(kSleepMs); });
  measure("Sleep(16)", samples, [] { Sleep(kSleepMs); });
  return 0;
}
