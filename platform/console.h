// The console a command-line tool writes to: it shows the tool's bytes as UTF-8, and it can tell
// how many processes share it (one that only this process uses was made for it, as a double-click
// makes one, and closes with it).
#pragma once

namespace platform {

// Has the console that shows this process's standard output or error read their bytes as UTF-8,
// and gives it back its earlier code page when the process ends. Streams redirected elsewhere are
// left as they are: their bytes are UTF-8 already. Nothing to do on POSIX, where the terminal
// decides how bytes are shown.
void useUtf8Console();

// How many processes are attached to this process's console, itself included; 0 without one, and
// always 0 on POSIX, where a terminal is never made for a single program.
unsigned consoleProcessCount();

// For a Windows GUI-subsystem program, which starts with no standard output unless it was
// redirected: writes to the console of the shell that started it, when there is one, from now
// on. Nothing changes where standard output leads somewhere already, and nothing on POSIX.
void reachStartingConsole();

}  // namespace platform
