// The monotonic clock and the millisecond sleep on Windows. Sleep() alone rounds up to the
// system's timer tick (15.6 ms by default), which would stretch a 16 ms pass to 31 ms; a
// high-resolution waitable timer keeps it to the millisecond, and where the system has none
// (before Windows 10 1803, some Wine versions) the process raises the timer rate to 1 ms instead.
#include "platform/clock_win32.h"
#include "platform/clock.h"
#include "platform/windows_lean.h"

// After windows.h, which it needs.
#include <mmsystem.h>

#include <algorithm>

// Older MinGW-w64 headers lack it; the value is the system's (Windows 10 1803 and later).
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform {

namespace {

constexpr std::int64_t kHundredNsPerMs = 10'000;

std::int64_t counterFrequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return static_cast<std::int64_t>(value.QuadPart);
  }();
  return frequency;
}

// One timer per thread, so that sleeps on different threads never re-arm each other's timer.
struct SleepTimer {
  HANDLE handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         SYNCHRONIZE | TIMER_MODIFY_STATE);
  SleepTimer(const SleepTimer&) = delete;
  SleepTimer& operator=(const SleepTimer&) = delete;
  SleepTimer() = default;
  ~SleepTimer() {
    if (handle != nullptr) {
      CloseHandle(handle);
    }
  }
};

SleepTimer& threadSleepTimer() {
  thread_local SleepTimer timer;
  return timer;
}

// Raised once and kept for the process's life: lowering it again between sleeps would cost a
// system-wide rate change per pass.
void raiseTimerRateOnce() {
  static const bool raised = [] { return timeBeginPeriod(1) == TIMERR_NOERROR; }();
  (void)raised;
}

bool sleepOnTimer(HANDLE timer, LONGLONG hundredNs) {
  LARGE_INTEGER due{};
  due.QuadPart = -hundredNs;  // negative: relative to now
  if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    return false;
  }
  return WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

void sleepWithSystemTick(std::uint32_t ms) {
  raiseTimerRateOnce();
  // Sleep(INFINITE) never returns, and INFINITE is the largest DWORD: take that one in two parts.
  if (ms == INFINITE) {
    Sleep(ms - 1);
    ms = 1;
  }
  Sleep(ms);
}

}  // namespace

std::int64_t counterTicksToNs(std::int64_t ticks, std::int64_t frequency) {
  // Whole seconds and the remainder apart: ticks * 1e9 would overflow after some 15 minutes of
  // uptime at the usual 10 MHz.
  return ticks / frequency * kNsPerSecond + ticks % frequency * kNsPerSecond / frequency;
}

std::int64_t monotonicNowNs() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return counterTicksToNs(static_cast<std::int64_t>(counter.QuadPart), counterFrequency());
}

void sleepMs(std::uint32_t ms) {
  if (ms == 0) {
    return;
  }
  HANDLE timer = threadSleepTimer().handle;
  if (timer != nullptr && sleepOnTimer(timer, static_cast<LONGLONG>(ms) * kHundredNsPerMs)) {
    return;
  }
  sleepWithSystemTick(ms);
}

void sleepNs(std::int64_t ns) {
  if (ns <= 0) {
    return;
  }
  HANDLE timer = threadSleepTimer().handle;
  if (timer != nullptr && sleepOnTimer(timer, static_cast<LONGLONG>((ns + 99) / 100))) {
    return;
  }
  // Whole milliseconds, rounded up: at least as long as asked.
  const std::int64_t ms = (ns + kNsPerMs - 1) / kNsPerMs;
  sleepWithSystemTick(static_cast<std::uint32_t>(std::min<std::int64_t>(ms, INFINITE - 1)));
}

SleepMechanism sleepMechanism() {
  return threadSleepTimer().handle != nullptr ? SleepMechanism::kHighResolutionTimer
                                              : SleepMechanism::kSystemTickAt1Ms;
}

}  // namespace platform
