// The process's environment variables as UTF-8 text, whatever the system's narrow code page is.
#pragma once

#include <string>

namespace platform {

// The value of `name` in UTF-8 into `out`; false, leaving `out` empty, when the variable is unset
// or empty, or its value cannot be had as UTF-8.
bool environmentUtf8(const char* name, std::string& out);

// Sets `name` to the UTF-8 `value` for this process and the processes it starts from now on;
// false when it cannot.
bool setEnvironmentUtf8(const char* name, const std::string& value);

}  // namespace platform
