// Which form of a picture's path the VR runtime is given on Windows, apart from the system calls
// that find the forms, so that the choice can be checked with forms no file system has to make.
#pragma once

#include <string>

namespace platform::win32 {

inline bool isAscii(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (c > 0x7F) {
      return false;
    }
  }
  return true;
}

// The long path as it is unless it holds a character outside ASCII; then its short form, if that
// is all ASCII (an empty one means the system gave none). A short form that keeps a character
// outside ASCII (a volume without short names hands back the long path) gains nothing.
inline const std::wstring& chooseRuntimePath(const std::wstring& longPath,
                                             const std::wstring& shortPath) {
  if (isAscii(longPath) || shortPath.empty() || !isAscii(shortPath)) {
    return longPath;
  }
  return shortPath;
}

}  // namespace platform::win32
