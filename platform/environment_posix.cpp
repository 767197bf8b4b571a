// The environment on POSIX: its bytes are the text, taken as they are.
#include <cstdlib>

#include "platform/environment.h"

namespace platform {

bool environmentUtf8(const char* name, std::string& out) {
  out.clear();
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') {
    return false;
  }
  out = value;
  return true;
}

bool setEnvironmentUtf8(const char* name, const std::string& value) {
  return setenv(name, value.c_str(), 1) == 0;
}

}  // namespace platform
