// Existence, absolute paths and file reads on POSIX systems. Paths are bytes here: they pass
// through unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/describe_posix.h"
#include "platform/error_text.h"
#include "platform/file_path.h"

namespace platform {

namespace {

// The working directory, grown until it fits; false with errno set when it cannot be had.
bool workingDirectory(std::string& out) {
  // Doubles on each ERANGE: a 300-byte directory fails at 256 and fits at 512. Any other errno
  // ends the loop and is left for the caller to report.
  std::size_t size = 256;
  for (;;) {
    out.resize(size);
    if (getcwd(out.data(), out.size()) != nullptr) {
      // Drops the terminator and the unused tail, so that text appended later follows the path
      // directly.
      out.resize(std::strlen(out.c_str()));
      return true;
    }
    if (errno != ERANGE) {
      return false;
    }
    size *= 2;
  }
}

// ENOTDIR means that something on the way is not a folder. Both the read and the existence query
// decide absence here, so they agree.
bool meansAbsent(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG; }

}  // namespace

FileReadStatus readFileStart(const char* path, std::size_t maxBytes, std::string& out,
                             std::string& errorText) {
  // O_NONBLOCK: opening a FIFO with no writer, or a device, returns at once instead of waiting.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (meansAbsent(error)) {
      return FileReadStatus::kAbsent;
    }
    setSystemErrorText(errorText, nullptr, error);
    return FileReadStatus::kError;
  }
  struct stat info {};
  // Asks about the open descriptor, not the path, so the kind checked is that of the very file
  // read below, even if the name is replaced meanwhile.
  if (fstat(fd, &info) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(fd);
    setSystemErrorText(errorText, nullptr, error);
    return FileReadStatus::kError;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    try {
      errorText = describeFileKind(info.st_mode);
    } catch (const std::bad_alloc&) {
      errorText.clear();
    }
    return FileReadStatus::kNotRegular;
  }
  FileReadStatus status = FileReadStatus::kRead;
  try {
    // A failed allocation here is caught below, so control still reaches the close.
    out.resize(maxBytes);
    std::size_t filled = 0;
    // One read may return less than asked. With maxBytes 10 and a 6-byte file, the first read
    // gives 6, the next gives 0 and ends the loop, and `out` is cut to 6.
    while (filled < maxBytes) {
      const ssize_t got = read(fd, out.data() + filled, maxBytes - filled);
      if (got == 0) {
        break;
      }
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        setSystemErrorText(errorText, nullptr, errno);
        status = FileReadStatus::kError;
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    // Also runs after a read error, leaving in `out` the bytes that arrived before it.
    out.resize(filled);
  } catch (const std::bad_alloc&) {
    setSystemErrorText(errorText, nullptr, ENOMEM);
    status = FileReadStatus::kError;
  }
  close(fd);
  return status;
}

PathStatus queryPathExists(const char* path, std::string& errorText) {
  struct stat info {};
  // stat follows links, so a link whose target is gone gives ENOENT and counts as absent.
  if (stat(path, &info) == 0) {
    return PathStatus::kPresent;
  }
  const int error = errno;
  if (meansAbsent(error)) {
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
    // Taken as it is: "." and ".." stay in place, and existence is not checked.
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
    // In the root folder the directory is already "/", so "a.png" becomes "/a.png" and not
    // "//a.png".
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

std::FILE* openFileUtf8(const char* path, const char* mode) { return std::fopen(path, mode); }

}  // namespace platform
