// Running the tools as programs in POSIX tests: start one with its output in a file, and wait for
// its exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts `program` with `args` (after the program name), standard input from /dev/null, standard
// output and error into `outPath`. The child's pid, or -1.
pid_t spawnProgram(const char* program, std::vector<std::string> args, const std::string& outPath);

// Waits for `pid`: its exit code, minus the signal that ended it, or -100 when it cannot wait.
int exitStatusOf(pid_t pid);
