// The program's own path on Linux: the kernel's link /proc/self/exe, which names the file itself
// however the program was started (through a symbolic link, say).
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/error_text.h"
#include "platform/program_path.h"

namespace platform {

bool programPathUtf8(std::string& out, std::string& errorText) try {
  // readlink does not say whether it cut the target short, so the buffer grows until it has room
  // to spare.
  for (std::size_t size = 256; size <= 65536; size *= 2) {
    out.resize(size);
    const ssize_t length = readlink("/proc/self/exe", out.data(), out.size());
    if (length < 0) {
      setSystemErrorText(errorText, nullptr, errno);
      return false;
    }
    if (static_cast<std::size_t>(length) < size) {
      out.resize(static_cast<std::size_t>(length));
      return true;
    }
  }
  setSystemErrorText(errorText, nullptr, ENAMETOOLONG);
  return false;
} catch (const std::bad_alloc&) {
  setSystemErrorText(errorText, nullptr, ENOMEM);
  return false;
}

bool pathBesideProgramUtf8(const char* relativePath, std::string& out, std::string& errorText) try {
  std::string program;
  if (!programPathUtf8(program, errorText)) {
    return false;
  }
  out.assign(program, 0, program.rfind('/') + 1);
  out += relativePath;
  return true;
} catch (const std::bad_alloc&) {
  setSystemErrorText(errorText, nullptr, ENOMEM);
  return false;
}

const char* clientLibraryFileName() { return "libopenvr_api.so"; }

}  // namespace platform
