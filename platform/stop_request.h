// Requests to stop a command-line tool (Ctrl-C, SIGTERM, a closed terminal), turned into a flag
// the tool polls, so that it can remove what it created before it exits.
#pragma once

#include <atomic>

namespace platform {

// From now on, a stop request sets `flag` (which must outlive the process's run) instead of
// ending the process. On POSIX, SIGINT, SIGTERM and SIGHUP interrupt a blocking read of standard
// input (SIGPIPE is prepareProcessStart's). On Windows, console control events (Ctrl-C,
// Ctrl-Break, closing the console) set the flag.
void watchStopRequests(std::atomic<bool>& flag);

}  // namespace platform
