// What a program does before anything else, so that the way it was started cannot end it or send
// its lines elsewhere. Only POSIX programs have anything to do here; on Windows it does nothing.
#pragma once

namespace platform {

// Ignores SIGPIPE, so that a line written to a pipe whose reader has gone is lost and the program
// goes on; and opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that files
// opened later cannot take their numbers and receive the program's lines.
void prepareProcessStart();

}  // namespace platform
