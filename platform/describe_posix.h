// Users and kinds of file as the lines that refuse them name them, on POSIX systems.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace platform {

// "user 1001 (alice)", or "user 1001" when the system knows no name for the number; into a fixed
// buffer, so that it allocates nothing.
inline void describeUser(uid_t user, char* text, std::size_t size) {
  passwd entry{};
  passwd* found = nullptr;
  char names[1024];
  const unsigned long number = user;
  if (getpwuid_r(user, &entry, names, sizeof names, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    std::snprintf(text, size, "user %lu (%s)", number, found->pw_name);
  } else {
    std::snprintf(text, size, "user %lu", number);
  }
}

// What a file of `mode` is, for one that is not a regular file: "a FIFO", "a folder".
inline const char* describeFileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

}  // namespace platform
