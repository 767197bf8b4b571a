// The first step of every program of ours, one function per OS, so that the way a program was
// started cannot end it, send its lines elsewhere or leave its console unprepared.
#pragma once

namespace platform {

// Call it first in main, before any file, block or socket is opened.
// POSIX: ignores SIGPIPE, so that a line written to a pipe whose reader has gone is lost and the
// program goes on; and opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that files opened later cannot take their numbers and receive the program's lines.
// Windows: nothing yet; what a console needs set up goes here.
void prepareProcessStart();

}  // namespace platform
