// The UTF-16 name of a named block, built in a fixed buffer so that opening allocates nothing.
#pragma once

#include <cstring>

#include "platform/windows_lean.h"

namespace platform::win32 {

// The system limits a mapping's name to MAX_PATH characters.
struct MappingName {
  wchar_t text[MAX_PATH + 1];
};

// Fills `out` with `name` widened from UTF-8. False for an empty name, one with a backslash (which
// would select a kernel namespace such as "Global\"), one that is not UTF-8, or one too long.
inline bool makeMappingName(const char* name, MappingName& out) {
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '\\') != nullptr) {
    return false;
  }
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (size <= 0 || size > MAX_PATH + 1) {
    return false;
  }
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out.text, size) == size;
}

}  // namespace platform::win32
