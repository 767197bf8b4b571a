// The start of a Windows program: nothing to do. There is no SIGPIPE, and the C runtime keeps
// descriptors 0-2 for the standard streams even when the program was started without them.
#include "platform/process_start.h"

namespace platform {

void prepareProcessStart() {}

}  // namespace platform
