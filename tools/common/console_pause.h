// The last step of a tool that may have been started by a double-click: its console window was
// made for it alone and closes the moment it ends, taking the answer with it, so it waits for
// Enter first.
#pragma once

#include <cstdio>

// The line asked before a console that only this process uses closes.
inline constexpr char kPressEnterLine[] = "Press Enter to close";

// With `consoleProcessCount` 1 (this process alone: nobody started it from a shell), writes the
// line to `out` and reads `in` up to a line end or its end; true when it waited. A console shared
// with a shell, or none (0), ends the tool at once.
bool pauseBeforeClose(unsigned consoleProcessCount, std::FILE* out, std::FILE* in);
