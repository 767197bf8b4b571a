// Error texts on Windows: the system's message for the code, in UTF-8 and on one line.
#include "platform/error_text.h"
#include "platform/win32_text.h"

namespace platform {

std::string systemErrorText(SystemErrorCode code) { return win32::systemErrorText(code); }

}  // namespace platform
