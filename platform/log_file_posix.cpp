// The log file on POSIX systems: appended with O_APPEND, held with flock so that a second copy of
// the program leaves it alone, the time from the real-time clock in the local zone.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>

#include "platform/environment.h"
#include "platform/log_file_os.h"

namespace platform::log_os {

namespace {

// Makes every folder on the way to the file that is missing, for this user alone.
bool makeFolders(const std::string& pathUtf8, std::string& errorText) {
  // Starts at 1 to skip the root's slash and stops at the last slash, so the file's own name is
  // never made a folder: "/a/b/c.log" gives "/a", then "/a/b".
  for (std::size_t slash = pathUtf8.find('/', 1); slash != std::string::npos;
       slash = pathUtf8.find('/', slash + 1)) {
    const std::string folder = pathUtf8.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      setSystemErrorText(errorText, folder.c_str(), errno);
      return false;
    }
  }
  return true;
}

}  // namespace

const char* lineEnd() { return "\n"; }

char pathSeparator() { return '/'; }

OpenStatus openForAppend(const std::string& pathUtf8, FileHandle& file, std::uint64_t& sizeBytes,
                         std::string& errorText) try {
  if (!makeFolders(pathUtf8, errorText)) {
    return OpenStatus::kFailed;
  }
  // O_NONBLOCK makes a FIFO without a reader fail at once instead of waiting for one, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. O_CLOEXEC matters for the lock too: a
  // program started from this one would otherwise inherit the descriptor and keep the flock alive.
  const int fd = open(pathUtf8.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    setSystemErrorText(errorText, nullptr, errno);
    return OpenStatus::kFailed;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    setSystemErrorText(errorText, "not a regular file", EINVAL);
    return OpenStatus::kFailed;
  }
  // The lock belongs to this opening of the file, not to the process, so a second opening here
  // would be refused as well. Callers must close their old handle before they open the same file
  // again.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
      return OpenStatus::kTaken;
    }
    setSystemErrorText(errorText, "flock", error);
    return OpenStatus::kFailed;
  }
  file = fd;
  sizeBytes = static_cast<std::uint64_t>(info.st_size);
  return OpenStatus::kOpen;
} catch (const std::bad_alloc&) {
  // The strings are built before the file is opened or after it is closed, so no descriptor is
  // left open here.
  setSystemErrorText(errorText, nullptr, ENOMEM);
  return OpenStatus::kFailed;
}

bool writeAll(FileHandle file, const char* data, std::size_t bytes, SystemErrorCode& error) {
  // A write may take only part: of 100 bytes with 60 taken, the next round writes the 40 from
  // offset 60.
  while (bytes > 0) {
    const ssize_t written = write(static_cast<int>(file), data, bytes);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = errno;
      return false;
    }
    // Without this a write that takes nothing would repeat forever.
    if (written == 0) {
      error = ENOSPC;
      return false;
    }
    data += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

bool nameRemoved(FileHandle file) {
  struct stat info {};
  // A renamed file keeps its link and does not count as removed; nor does one that fstat fails on.
  return fstat(static_cast<int>(file), &info) == 0 && info.st_nlink == 0;
}

bool replaceFile(const std::string& fromUtf8, const std::string& toUtf8, std::string& errorText) {
  if (std::rename(fromUtf8.c_str(), toUtf8.c_str()) != 0) {
    setSystemErrorText(errorText, nullptr, errno);
    return false;
  }
  return true;
}

void closeFile(FileHandle file) {
  if (file != kNoFile) {
    close(static_cast<int>(file));
  }
}

// localtime_r need not read the zone itself, so it is loaded here first.
void prepareLocalTime() { tzset(); }

std::size_t localTimeText(char* out, std::size_t room) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  const int length =
      std::snprintf(out, room, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<long>(now.tv_nsec / 1'000'000));
  // snprintf reports the uncut length, so it is held to what fits before the terminator; `room`
  // must be at least 1.
  return length < 0 ? 0 : std::min(static_cast<std::size_t>(length), room - 1);
}

bool stateFolderUtf8(std::string& out, std::string& errorText) try {
  // A relative value is to be ignored, as the XDG folder rules ask.
  if (environmentUtf8("XDG_STATE_HOME", out) && out.front() == '/') {
    return true;
  }
  if (environmentUtf8("HOME", out) && out.front() == '/') {
    out += "/.local/state";
    return true;
  }
  // Drops a relative value that the lookups above may have left.
  out.clear();
  errorText = "neither XDG_STATE_HOME nor HOME names a folder";
  return false;
} catch (const std::bad_alloc&) {
  setSystemErrorText(errorText, nullptr, ENOMEM);
  return false;
}

}  // namespace platform::log_os
