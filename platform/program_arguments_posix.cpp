// The arguments on POSIX: argv itself, whose bytes are already what the terminal sent.
#include "platform/program_arguments.h"

namespace platform {

std::vector<std::string> programArguments(int argc, const char* const* argv) {
  if (argc <= 1 || argv == nullptr) {
    return {};
  }
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace platform
