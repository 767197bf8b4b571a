// The reason a platform call failed, as the text handed back to its caller. The functions that
// report through it promise not to throw, so setting it never does: a text that cannot be had for
// want of memory is left empty.
#pragma once

#include <string>

namespace platform {

#if defined(_WIN32)
using SystemErrorCode = unsigned long;  // a DWORD, as GetLastError gives it
#else
using SystemErrorCode = int;  // an errno value
#endif

// Sets `errorText` to the system's text for `code`, after "`what`: " when `what` is not null.
void setSystemErrorText(std::string& errorText, const char* what, SystemErrorCode code) noexcept;

// The system's own text for `code`, one per OS; may throw std::bad_alloc.
std::string systemErrorText(SystemErrorCode code);

}  // namespace platform
