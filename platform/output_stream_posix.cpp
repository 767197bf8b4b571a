// Writes to standard output and error that never wait, on POSIX systems. O_NONBLOCK on the
// descriptor itself would change the open file that the launcher (or a shell sharing the
// terminal) holds too; opening the same pipe or terminal again through /proc/self/fd gives this
// process a file of its own to make non-blocking. A socket takes MSG_DONTWAIT per call; a regular
// file never holds a write back.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/output_stream.h"

namespace platform {

namespace {

static_assert(PIPE_BUF >= kMaxWholeWriteBytes, "a pipe takes such a write whole or not at all");

// The private non-blocking file for the pipe or terminal a standard descriptor last named.
struct PrivateFile {
  dev_t device = 0;
  ino_t inode = 0;
  dev_t special = 0;
  int fd = -1;
};

std::mutex gMutex;
PrivateFile gFiles[2];

bool sameFile(const PrivateFile& file, const struct stat& info) {
  return file.fd >= 0 && file.device == info.st_dev && file.inode == info.st_ino &&
         file.special == info.st_rdev;
}

// The private file for the stream's current pipe or terminal; -1 when it cannot be had.
int privateFileFor(int streamFd, const struct stat& info, PrivateFile& file) {
  if (sameFile(file, info)) {
    return file.fd;
  }
  if (file.fd >= 0) {
    close(file.fd);
    file.fd = -1;
  }
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", streamFd);
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  // The path could name another file by the time of the open; keep it only when it is the same.
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino ||
      opened.st_rdev != info.st_rdev) {
    close(fd);
    return -1;
  }
  file = PrivateFile{info.st_dev, info.st_ino, info.st_rdev, fd};
  return fd;
}

bool wroteAll(ssize_t written, std::size_t bytes) {
  return written >= 0 && static_cast<std::size_t>(written) == bytes;
}

}  // namespace

bool writeWithoutWaiting(OutputStream stream, const char* data, std::size_t bytes) {
  if (bytes > kMaxWholeWriteBytes) {
    return false;
  }
  const int streamFd = stream == OutputStream::kOut ? STDOUT_FILENO : STDERR_FILENO;
  struct stat info {};
  if (fstat(streamFd, &info) != 0) {
    return false;
  }
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
    return wroteAll(write(streamFd, data, bytes), bytes);
  }
  if (S_ISSOCK(info.st_mode)) {
    return wroteAll(send(streamFd, data, bytes, MSG_DONTWAIT | MSG_NOSIGNAL), bytes);
  }
  const std::lock_guard<std::mutex> lock(gMutex);
  const int fd = privateFileFor(streamFd, info, gFiles[stream == OutputStream::kOut ? 0 : 1]);
  if (fd >= 0) {
    return wroteAll(write(fd, data, bytes), bytes);
  }
  // No private file (a FIFO with no reader yet, no /proc): write only when room is reported now.
  pollfd ready{streamFd, POLLOUT, 0};
  if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) {
    return false;
  }
  return wroteAll(write(streamFd, data, bytes), bytes);
}

}  // namespace platform
