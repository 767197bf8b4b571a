// Files written whole on POSIX systems: a new file made with O_EXCL beside its place, fsync,
// rename, and an fsync of the folder so that the rename itself survives a power cut.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/describe_posix.h"
#include "platform/error_text.h"
#include "platform/file_path.h"
#include "platform/output_file.h"

namespace platform {

namespace {

// Where the new file goes and what it replaces.
struct Place {
  std::string finalPath;  // what the rename replaces
  std::string folder;     // the folder of finalPath, where the temporary file is made
  std::string name;       // the last part of finalPath
  bool replaces = false;  // a file is there now
  mode_t mode = 0;        // its permission bits, when it is
};

std::string userText(uid_t user) {
  char text[96];
  describeUser(user, text, sizeof text);
  return text;
}

void splitPath(const std::string& path, Place& place) {
  const std::size_t slash = path.rfind('/');
  place.finalPath = path;
  if (slash == std::string::npos) {
    place.folder = ".";
    place.name = path;
  } else {
    place.folder = slash == 0 ? "/" : path.substr(0, slash);
    place.name = path.substr(slash + 1);
  }
}

// Whether this process may open the regular file `path` for writing; it is not changed (no
// O_TRUNC), and O_NONBLOCK keeps a FIFO swapped in since the look from waiting.
bool mayWrite(const char* path, std::string& errorText) {
  const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    setSystemErrorText(errorText, "cannot replace it", errno);
    return false;
  }
  close(fd);
  return true;
}

// A symbolic link at the place is followed only when it is this user's (or the administrator's)
// and leads to this user's regular file: then the file it leads to is replaced and the link stays.
// Anyone may plant a link in a folder that every user may write, pointing at a file of the
// victim's; following that would overwrite the file with a report.
bool resolveLink(const std::string& path, const struct stat& link, Place& place,
                 std::string& errorText) {
  if (link.st_uid != geteuid() && link.st_uid != 0) {
    errorText = "it is a symbolic link of " + userText(link.st_uid) + ", which is not followed";
    return false;
  }
  struct stat target {};
  if (stat(path.c_str(), &target) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      errorText = "it is a symbolic link to a file that does not exist";
    } else {
      setSystemErrorText(errorText, "it is a symbolic link that cannot be followed", error);
    }
    return false;
  }
  if (!S_ISREG(target.st_mode)) {
    errorText = std::string("it is a symbolic link to ") + describeFileKind(target.st_mode) +
                ", not to a regular file";
    return false;
  }
  if (target.st_uid != geteuid()) {
    errorText =
        "it is a symbolic link to a file of " + userText(target.st_uid) + ", which is not followed";
    return false;
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    setSystemErrorText(errorText, "it is a symbolic link that cannot be followed", errno);
    return false;
  }
  splitPath(resolved, place);
  place.replaces = true;
  place.mode = target.st_mode & 07777;
  return mayWrite(resolved, errorText);
}

bool findPlace(const char* path, Place& place, std::string& errorText) {
  const std::string given = path;
  if (given.empty()) {
    setSystemErrorText(errorText, nullptr, ENOENT);
    return false;
  }
  if (given.back() == '/') {
    errorText = "it names a folder";
    return false;
  }
  struct stat info {};
  if (lstat(path, &info) != 0) {
    const int error = errno;
    if (error != ENOENT) {
      setSystemErrorText(errorText, "cannot look at it", error);
      return false;
    }
    splitPath(given, place);
    return true;
  }
  if (S_ISLNK(info.st_mode)) {
    return resolveLink(given, info, place, errorText);
  }
  if (!S_ISREG(info.st_mode)) {
    errorText = std::string("it is ") + describeFileKind(info.st_mode) + ", not a regular file";
    return false;
  }
  splitPath(given, place);
  place.replaces = true;
  place.mode = info.st_mode & 07777;
  return mayWrite(path, errorText);
}

// Makes a new file beside the place, under a hidden name of its own: O_EXCL never follows a link
// and never opens what another process made first.
int createTemporary(const Place& place, std::string& temporaryPath, std::string& errorText) {
  // Short enough that the suffix always fits in a name.
  const std::string base = place.name.substr(0, NAME_MAX - 40);
  static unsigned sequence = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath = place.folder + "/." + base + "." + std::to_string(getpid()) + "-" +
                    std::to_string(sequence++) + ".tmp";
    const int fd = open(temporaryPath.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The file it replaces keeps its permissions: a report its owner kept private stays so.
      if (place.replaces && fchmod(fd, place.mode) != 0) {
        const int error = errno;
        close(fd);
        unlink(temporaryPath.c_str());
        setSystemErrorText(errorText, "cannot give the new file the old one's permissions", error);
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST) {
      setSystemErrorText(errorText, "cannot create a file in its folder", errno);
      return -1;
    }
  }
  setSystemErrorText(errorText, "cannot create a file in its folder", EEXIST);
  return -1;
}

void syncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);  // some file systems refuse it for folders; the rename has happened all the same
    close(fd);
  }
}

}  // namespace

bool checkOutputFile(const char* path, std::string& absolutePath, std::string& errorText) {
  OutputFile probe;
  if (!openOutputFile(path, probe, errorText)) {
    return false;
  }
  discardOutputFile(probe);
  return absolutePathUtf8(path, absolutePath, errorText);
}

bool openOutputFile(const char* path, OutputFile& file, std::string& errorText) {
  discardOutputFile(file);
  try {
    Place place;
    if (path == nullptr || !findPlace(path, place, errorText)) {
      return false;
    }
    std::string temporaryPath;
    const int fd = createTemporary(place, temporaryPath, errorText);
    if (fd < 0) {
      return false;
    }
    file.handle = fd;
    file.temporaryPath = std::move(temporaryPath);
    file.finalPath = std::move(place.finalPath);
    return true;
  } catch (const std::bad_alloc&) {
    setSystemErrorText(errorText, nullptr, ENOMEM);
    return false;
  }
}

bool writeOutputFile(OutputFile& file, const char* data, std::size_t bytes,
                     std::string& errorText) {
  if (file.handle < 0) {
    setSystemErrorText(errorText, nullptr, EBADF);
    return false;
  }
  const int fd = static_cast<int>(file.handle);
  while (bytes > 0) {
    const ssize_t written = write(fd, data, bytes);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      setSystemErrorText(errorText, "the write failed", errno);
      return false;
    }
    data += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

bool commitOutputFile(OutputFile& file, std::string& errorText) {
  if (file.handle < 0) {
    setSystemErrorText(errorText, nullptr, EBADF);
    return false;
  }
  const int fd = static_cast<int>(file.handle);
  // Data on the disk before the rename: otherwise a power cut may leave the new name on an empty
  // file, the old one gone.
  if (fsync(fd) != 0) {
    setSystemErrorText(errorText, "the write failed", errno);
    discardOutputFile(file);
    return false;
  }
  file.handle = -1;
  if (close(fd) != 0) {
    setSystemErrorText(errorText, "the write failed", errno);
    unlink(file.temporaryPath.c_str());
    return false;
  }
  if (rename(file.temporaryPath.c_str(), file.finalPath.c_str()) != 0) {
    setSystemErrorText(errorText, "cannot put the new file in its place", errno);
    unlink(file.temporaryPath.c_str());
    return false;
  }
  try {
    const std::size_t slash = file.finalPath.rfind('/');
    syncFolder(slash == std::string::npos ? std::string(".")
                                          : file.finalPath.substr(0, slash == 0 ? 1 : slash));
  } catch (const std::bad_alloc&) {
    // The file is in place; only the folder's flush is left to the system.
  }
  return true;
}

void discardOutputFile(OutputFile& file) {
  if (file.handle < 0) {
    return;
  }
  close(static_cast<int>(file.handle));
  file.handle = -1;
  unlink(file.temporaryPath.c_str());
}

}  // namespace platform
