// Child processes on POSIX systems: posix_spawn, signals, and a polling waitpid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/child_process.h"

// Starts a program with posix_spawn and keeps its pid in the ChildProcess, where waiting and
// signalling look it up. waitForChild reaps the child and then sets the id to -1, so a second wait
// gives none and a later signal is refused rather than sent to a process that has since received
// the same pid.
extern char** environ;

bool startChild(const std::vector<std::string>& argv, const std::string& outputPath,
                ChildProcess& child, const std::string& workingDirectory) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  // These pointers lead into the strings of args, so args must stay unchanged until posix_spawn
  // returns.
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Runs after the open of descriptor 1, so output and errors share one file offset and do not
  // overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  }
  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, args.front().c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  child.id = pid;
  child.outputPath = outputPath;
  return true;
}

std::optional<int> waitForChild(ChildProcess& child, std::chrono::milliseconds timeout) {
  if (child.id < 0) return std::nullopt;
  const auto pid = static_cast<pid_t>(child.id);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  pid_t ended = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, which allows a deadline that a
  // blocking wait lacks.
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  child.id = -1;
  // After a kill, ended is still 0, so a timeout gives none although the child has been reaped.
  if (ended != pid) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool interruptChild(const ChildProcess& child) { return signalChild(child, SIGINT); }

bool signalChild(const ChildProcess& child, int signalNumber) {
  return child.id >= 0 && kill(static_cast<pid_t>(child.id), signalNumber) == 0;
}
