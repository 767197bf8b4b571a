// Starting a program by its path and arguments, on top of each system's startChild.
#include "tests/support/child_process.h"

ChildProcess startProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& outputPath) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child;
  startChild(argv, outputPath, child);
  return child;
}
