// The start of a Windows program: a closed standard handle cannot be taken over by a file opened
// later and there is no SIGPIPE, so nothing is needed yet; console set-up belongs here.
#include "process_start.h"

namespace platform {

void prepareProcessStart() {}

}  // namespace platform
