// Existence and absolute paths on POSIX systems. Paths are bytes here: they pass through unchanged.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "error_text.h"
#include "file_path.h"

namespace platform {

namespace {

// The working directory, grown until it fits; false with errno set when it cannot be had.
bool workingDirectory(std::string& out) {
  std::size_t size = 256;
  for (;;) {
    out.resize(size);
    if (getcwd(out.data(), out.size()) != nullptr) {
      out.resize(std::strlen(out.c_str()));
      return true;
    }
    if (errno != ERANGE) {
      return false;
    }
    size *= 2;
  }
}

}  // namespace

PathStatus queryPathExists(const char* path, std::string& errorText) {
  struct stat info {};
  if (stat(path, &info) == 0) {
    return PathStatus::kPresent;
  }
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG) {
    return PathStatus::kAbsent;
  }
  setSystemErrorText(errorText, nullptr, error);
  return PathStatus::kError;
}

bool absolutePathUtf8(const char* path, std::string& out, std::string& errorText) {
  if (path == nullptr || path[0] == '\0') {
    setSystemErrorText(errorText, nullptr, ENOENT);
    return false;
  }
  try {
    if (path[0] == '/') {
      out = path;
      return true;
    }
    std::string directory;
    if (!workingDirectory(directory)) {
      setSystemErrorText(errorText, nullptr, errno);
      return false;
    }
    out = std::move(directory);
    if (out.empty() || out.back() != '/') {
      out += '/';
    }
    out += path;
    return true;
  } catch (const std::bad_alloc&) {
    setSystemErrorText(errorText, nullptr, ENOMEM);
    return false;
  }
}

// Paths are bytes here, and the runtime opens whatever the system does.
void preferRuntimeReadablePath(std::string& /*path*/) {}

}  // namespace platform
