// Stop requests on POSIX systems: signal handlers that only set the tool's flag.
#include <signal.h>

#include <cerrno>

#include "platform/stop_request.h"

namespace platform {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

std::atomic<bool>* gStopFlag = nullptr;
void (*gWake)(void*) = nullptr;
void* gWakeContext = nullptr;

extern "C" void onStopSignal(int) {
  const int interruptedErrno = errno;  // the wake-up's call may change it under the code it stops
  if (gStopFlag != nullptr) {
    gStopFlag->store(true);
  }
  if (gWake != nullptr) {
    gWake(gWakeContext);
  }
  errno = interruptedErrno;
}

}  // namespace

void watchStopRequests(std::atomic<bool>& flag, void (*wake)(void*), void* context) {
  gStopFlag = &flag;
  gWake = wake;
  gWakeContext = context;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read of standard input that is waiting for a line returns, and the tool
  // sees the request at once.
  action.sa_flags = 0;
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace platform
