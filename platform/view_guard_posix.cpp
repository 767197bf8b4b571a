// SIGBUS from a shrunk shared block, survived: the faulting view's pages become zero pages and the
// view is marked, so its reader can drop it; any other SIGBUS goes where it went before.
#include "view_guard_posix.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace platform::view_guard {

namespace {

// The product holds one view at a time; tests and tools a few.
constexpr int kMaxViews = 8;

// Lock-free atomics, so the handler may read them in the middle of any other code.
struct WatchedView {
  std::atomic<std::uintptr_t> begin{0};  // 0: a free slot
  std::atomic<std::size_t> bytes{0};     // whole pages: the span the mapping covers
  std::atomic<bool> faulted{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

WatchedView gViews[kMaxViews];

// Set by the handler with the first fault it takes, so that until then faulted() answers without
// looking through the slots: it runs on every pass of the program.
std::atomic<bool> gAnyFault{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The disposition the handler found when it took the signal: the one every SIGBUS that is not a
// watched view's is handed to. Written only while the handler is not installed.
struct sigaction gPrevious {};

// Set while the previous handler runs. A handler that took the signal after the guard and hands
// it back to the guard (as chaining handlers do) would otherwise send it round between the two
// until the stack runs out, once the guard has taken the signal back for a later view.
volatile sig_atomic_t gPassingOn = 0;

// Hands a SIGBUS on as the previous disposition would have taken it.
void passOn(int signalNumber, siginfo_t* info, void* context) {
  const bool sentByAProcess = info == nullptr || info->si_code <= 0;
  if (gPrevious.sa_handler == SIG_IGN && sentByAProcess) {
    return;  // ignored as before; a fault of a load cannot be ignored and ends the process
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN && gPassingOn == 0) {
    gPassingOn = 1;
    if ((gPrevious.sa_flags & SA_SIGINFO) != 0) {
      gPrevious.sa_sigaction(signalNumber, info, context);
    } else {
      gPrevious.sa_handler(signalNumber);
    }
    gPassingOn = 0;
    return;
  }
  // The default ends the process by this signal, as it would have ended without the guard. The
  // signal is blocked while the handler runs, so the raised one lands as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  raise(SIGBUS);
}

void onBusError(int signalNumber, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (info != nullptr && info->si_code > 0) {  // raised by a load, not sent by kill()
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (WatchedView& view : gViews) {
      const std::uintptr_t begin = view.begin.load(std::memory_order_relaxed);
      const std::size_t bytes = view.bytes.load(std::memory_order_relaxed);
      if (begin == 0 || address < begin || address - begin >= bytes) {
        continue;
      }
      // Private zero pages where the block's pages were: the load runs again on return and
      // reads 0, and the block itself is left alone. mmap is not on POSIX's list of
      // async-signal-safe calls, but on Linux it is a plain system call with no user-space state.
      void* zeros = mmap(reinterpret_cast<void*>(begin), bytes, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros != MAP_FAILED) {
        view.faulted.store(true, std::memory_order_relaxed);
        gAnyFault.store(true, std::memory_order_relaxed);
        errno = savedErrno;
        return;
      }
      break;  // the load would fault again for ever: end as without the guard
    }
  }
  errno = savedErrno;
  passOn(signalNumber, info, context);
}

// Installs the handler unless it holds SIGBUS already; someone who took the signal since is kept
// as the one to hand other signals to.
bool holdTheSignal() {
  struct sigaction current {};
  if (sigaction(SIGBUS, nullptr, &current) != 0) {
    return false;
  }
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == onBusError) {
    return true;
  }
  gPrevious = current;
  struct sigaction ours {};
  ours.sa_sigaction = onBusError;
  ours.sa_flags = SA_SIGINFO;
  sigemptyset(&ours.sa_mask);
  return sigaction(SIGBUS, &ours, nullptr) == 0;
}

WatchedView* slotOf(const void* view) {
  const auto begin = reinterpret_cast<std::uintptr_t>(view);
  if (begin == 0) {
    return nullptr;
  }
  for (WatchedView& slot : gViews) {
    if (slot.begin.load(std::memory_order_relaxed) == begin) {
      return &slot;
    }
  }
  return nullptr;
}

}  // namespace

bool watch(const void* view, std::size_t bytes) {
  if (view == nullptr || bytes == 0 || !holdTheSignal()) {
    return false;
  }
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t pageBytes = page > 0 ? static_cast<std::size_t>(page) : 4096;
  const std::size_t covered = (bytes + pageBytes - 1) / pageBytes * pageBytes;
  WatchedView* slot = nullptr;
  for (WatchedView& candidate : gViews) {
    if (candidate.begin.load(std::memory_order_relaxed) == 0) {
      slot = &candidate;
      break;
    }
  }
  if (slot == nullptr) {
    return false;
  }
  slot->bytes.store(covered, std::memory_order_relaxed);
  slot->faulted.store(false, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // span first, then the slot counts
  slot->begin.store(reinterpret_cast<std::uintptr_t>(view), std::memory_order_relaxed);
  return true;
}

void unwatch(const void* view) {
  if (WatchedView* slot = slotOf(view)) {
    slot->begin.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
}

bool faulted(const void* view) {
  // The reader's loads from the view come before this, so a fault they raised is seen here.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!gAnyFault.load(std::memory_order_relaxed)) {
    return false;
  }
  const WatchedView* slot = slotOf(view);
  return slot != nullptr && slot->faulted.load(std::memory_order_relaxed);
}

}  // namespace platform::view_guard
