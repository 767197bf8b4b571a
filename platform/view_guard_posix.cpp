// SIGBUS from a shrunk shared block, survived: the faulting view's pages become zero pages and the
// view is marked, so its reader or producer can let it go; any other SIGBUS goes where it went
// before.
#include "platform/view_guard_posix.h"

#include <pthread.h>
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
  std::atomic<bool> writable{false};     // a producer's view: its stores go on after the fault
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
// watched view's is handed to. Written only while the handler is not installed, or from inside it.
struct sigaction gPrevious {};

// Set by the handler when it gave the signal back to gPrevious; the next faulted() or watch()
// takes it again.
std::atomic<bool> gHandedOn{false};

// A slot's begin while a watch() is filling it in: no view starts at an odd address.
constexpr std::uintptr_t kClaimed = 1;

bool isOurs(const struct sigaction& action);

bool isHandler(const struct sigaction& action) {
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

bool sameDisposition(const struct sigaction& a, const struct sigaction& b) {
  return (a.sa_flags & SA_SIGINFO) == (b.sa_flags & SA_SIGINFO) &&
         ((a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction
                                         : a.sa_handler == b.sa_handler);
}

// Ends the process by SIGBUS as the default would: a load's fault comes back once the handler
// returns and is then not caught; a sent one is raised again (blocked while a handler runs, it
// lands as that handler returns).
void endAsTheDefault(bool sentByAProcess) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  if (sentByAProcess) {
    raise(SIGBUS);
  }
}

// Hands a SIGBUS that is not a watched view's to the disposition the guard found. When the kernel
// called the guard, that disposition is put back and the signal delivered to it anew: a load's
// fault by running the load again as the handler returns, a sent signal by raising it. The
// system then runs the previous handler exactly as it would have without the guard, with its own
// mask and flags, and a handler that leaves by siglongjmp leaves nothing of the guard's half-set.
// When a handler installed after the guard called it (a chaining handler), it is the end of that
// chain: it calls the one it found as that handler did, or ends as the default where the one it
// found is that very handler.
void passOn(int signalNumber, siginfo_t* info, void* context) {
  const bool sentByAProcess = info == nullptr || info->si_code <= 0;
  struct sigaction installed {};
  sigaction(SIGBUS, nullptr, &installed);
  if (gPrevious.sa_handler == SIG_IGN && sentByAProcess) {
    return;  // ignored as before; a fault of a load cannot be ignored and ends the process
  }
  if (isOurs(installed)) {
    gHandedOn.store(true, std::memory_order_relaxed);
    sigaction(SIGBUS, &gPrevious, nullptr);
    if (sentByAProcess) {
      raise(SIGBUS);
    }
    return;
  }
  if (!isHandler(gPrevious) || sameDisposition(gPrevious, installed)) {
    endAsTheDefault(sentByAProcess);
    return;
  }
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0) {
    gPrevious.sa_sigaction(signalNumber, info, context);
  } else {
    gPrevious.sa_handler(signalNumber);
  }
}

void onBusError(int signalNumber, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (info != nullptr && info->si_code > 0) {  // raised by a load, not sent by kill()
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (WatchedView& view : gViews) {
      const std::uintptr_t begin = view.begin.load(std::memory_order_acquire);
      const std::size_t bytes = view.bytes.load(std::memory_order_relaxed);
      if (begin == 0 || begin == kClaimed || address < begin || address - begin >= bytes) {
        continue;
      }
      // Private zero pages where the block's pages were: the access runs again on return (a
      // load reads 0, a store lands in this process alone), and the block itself is left alone.
      // mmap is not on POSIX's list of async-signal-safe calls, but on Linux it is a plain
      // system call with no user-space state.
      const int protection =
          view.writable.load(std::memory_order_relaxed) ? PROT_READ | PROT_WRITE : PROT_READ;
      void* zeros = mmap(reinterpret_cast<void*>(begin), bytes, protection,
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
  passOn(signalNumber, info, context);
  errno = savedErrno;
}

bool isOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == onBusError;
}

// Installs the handler unless it holds SIGBUS already; someone who took the signal since is kept
// as the one to hand other signals to. SIGBUS is blocked meanwhile, so that the handler never runs
// with gPrevious half written.
bool holdTheSignal() {
  sigset_t bus;
  sigset_t before;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(SIG_BLOCK, &bus, &before);
  gHandedOn.store(false, std::memory_order_relaxed);
  struct sigaction current {};
  bool held = sigaction(SIGBUS, nullptr, &current) == 0;
  if (held && !isOurs(current)) {
    gPrevious = current;
    struct sigaction ours {};
    ours.sa_sigaction = onBusError;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    held = sigaction(SIGBUS, &ours, nullptr) == 0;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return held;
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

bool watch(const void* view, std::size_t bytes, Access access) {
  if (view == nullptr || bytes == 0 || !holdTheSignal()) {
    return false;
  }
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t pageBytes = page > 0 ? static_cast<std::size_t>(page) : 4096;
  const std::size_t covered = (bytes + pageBytes - 1) / pageBytes * pageBytes;
  // Claimed with one compare-and-swap, so that two threads mapping at once never share a slot;
  // the handler skips a claimed slot until its span is in and its begin stored.
  WatchedView* slot = nullptr;
  for (WatchedView& candidate : gViews) {
    std::uintptr_t expected = 0;
    if (candidate.begin.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) {
      slot = &candidate;
      break;
    }
  }
  if (slot == nullptr) {
    return false;
  }
  slot->bytes.store(covered, std::memory_order_relaxed);
  slot->writable.store(access == Access::kLoadsAndStores, std::memory_order_relaxed);
  slot->faulted.store(false, std::memory_order_relaxed);
  slot->begin.store(reinterpret_cast<std::uintptr_t>(view), std::memory_order_release);
  return true;
}

bool rehold() {
  // While the guard holds the signal, one look says so; the signal is blocked and the handler
  // installed only when another disposition took it.
  struct sigaction current {};
  if (!gHandedOn.load(std::memory_order_relaxed) && sigaction(SIGBUS, nullptr, &current) == 0 &&
      isOurs(current)) {
    return true;
  }
  return holdTheSignal();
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
  if (gHandedOn.load(std::memory_order_relaxed)) {
    holdTheSignal();  // another's SIGBUS went back to its handler: watch the views again
  }
  if (!gAnyFault.load(std::memory_order_relaxed)) {
    return false;
  }
  const WatchedView* slot = slotOf(view);
  return slot != nullptr && slot->faulted.load(std::memory_order_relaxed);
}

}  // namespace platform::view_guard
