// The console on POSIX: a terminal shows bytes as its own setting says, and is never made for one
// program alone.
#include "platform/console.h"

namespace platform {

void useUtf8Console() {}

unsigned consoleProcessCount() { return 0; }

void reachStartingConsole() {}

}  // namespace platform
