// Starting tool programs (through startChild) and waiting for their exit status.
#include "test_spawn_posix.h"

#include <sys/wait.h>

#include "child_process.h"

pid_t spawnProgram(const char* program, std::vector<std::string> args, const std::string& outPath) {
  args.insert(args.begin(), program);
  ChildProcess child;
  return startChild(args, outPath, child) ? static_cast<pid_t>(child.id) : -1;
}

int exitStatusOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -100;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
