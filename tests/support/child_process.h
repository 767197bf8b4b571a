// Another program started by a test, with its output sent to a file, and waited for.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ChildProcess {
  long long id = -1;       // the process id (POSIX) or handle (Windows); -1 when none
  std::string outputPath;  // where its standard output and error go
};

// Starts `argv` (argv[0] is the program's path), standard input empty, standard output and error
// into `outputPath`, in `workingDirectory` (empty: this process's). False when it could not be
// started.
bool startChild(const std::vector<std::string>& argv, const std::string& outputPath,
                ChildProcess& child, const std::string& workingDirectory = {});

// The same for `program` with `args` after its name; the child's id is -1 when it could not be
// started.
ChildProcess startProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& outputPath);

// Its exit code once it has ended (128 plus the signal's number when a POSIX signal ended it), or
// none when it runs on past `timeout` (it is then killed). The default is a generous bound for a
// program that is expected to end by itself or on a signal already sent.
std::optional<int> waitForChild(ChildProcess& child,
                                std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Asks it to stop as Ctrl-C would. False where one process alone cannot be sent that (Windows).
bool interruptChild(const ChildProcess& child);

// Sends it the POSIX signal `signalNumber`. False where there are none (Windows) or none runs.
bool signalChild(const ChildProcess& child, int signalNumber);
