// The POSIX object name of a named block, built in a fixed buffer so that opening allocates
// nothing.
#pragma once

#include <climits>
#include <cstring>

namespace platform {

// "/" + name + NUL; NAME_MAX bounds a name in the shared-memory file system.
struct ShmName {
  char text[1 + NAME_MAX + 1];
};

// Fills `out` with "/name". False for an empty name, one with a '/', or one too long for the
// system, so that such a name never reaches shm_open truncated or reinterpreted.
inline bool makeShmName(const char* name, ShmName& out) {
  if (name == nullptr) {
    return false;
  }
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > NAME_MAX || std::strchr(name, '/') != nullptr) {
    return false;
  }
  out.text[0] = '/';
  std::memcpy(out.text + 1, name, length + 1);
  return true;
}

}  // namespace platform
