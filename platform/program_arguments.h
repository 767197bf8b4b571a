// The arguments a program was started with, as UTF-8 text on every system.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments after the program's name. On POSIX they are `argv` as given (the terminal's
// bytes); on Windows the process's own UTF-16 command line, split as the C runtime splits it and
// made UTF-8, since the narrow `argv` is in the system's code page and loses every letter that
// page lacks (`argc` and `argv` are then not read: a GUI program has none).
std::vector<std::string> programArguments(int argc, const char* const* argv);

}  // namespace platform
