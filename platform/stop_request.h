// Requests to stop a command-line tool (Ctrl-C, SIGTERM, a closed terminal), turned into a flag
// the tool polls, so that it can remove what it created before it exits.
#pragma once

#include <atomic>

namespace platform {

// From now on, a stop request sets `flag` (which must outlive the process's run) instead of
// ending the process. On POSIX, SIGINT, SIGTERM and SIGHUP interrupt a blocking read of standard
// input (SIGPIPE is prepareProcessStart's). On Windows, console control events (Ctrl-C,
// Ctrl-Break, closing the console) set the flag.
// After setting it, a request calls `wake(context)` when given, so that a tool waiting on
// something else ends its wait: on POSIX from the signal handler (so `wake` may only make calls
// that are safe there), on Windows from the system's control thread.
void watchStopRequests(std::atomic<bool>& flag, void (*wake)(void* context) = nullptr,
                       void* context = nullptr);

}  // namespace platform
