// Error texts on POSIX systems: strerror's.
#include <cstring>

#include "platform/error_text.h"

namespace platform {

std::string systemErrorText(SystemErrorCode code) { return std::strerror(code); }

}  // namespace platform
