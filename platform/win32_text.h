// UTF-8 <-> UTF-16 conversion and the system's text for an error code, for the Windows files of
// platform/. Each conversion asks for the size first, then converts into a buffer of that size.
#pragma once

#include <cstddef>
#include <string>

#include "platform/windows_lean.h"

namespace platform::win32 {

// `utf8` as UTF-16 without its NUL. False, with GetLastError() set, for text that is not UTF-8.
inline bool widenUtf8(const char* utf8, std::wstring& out) {
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (size <= 0) {
    return false;
  }
  out.resize(static_cast<std::size_t>(size));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out.data(), size) != size) {
    return false;
  }
  out.resize(static_cast<std::size_t>(size) - 1);
  return true;
}

// NUL-terminated UTF-16 `wide` as UTF-8 without its NUL. False, with GetLastError() set, when the
// system cannot convert it.
inline bool narrowToUtf8(const wchar_t* wide, std::string& out) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return false;
  }
  out.resize(static_cast<std::size_t>(size));
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr) != size) {
    return false;
  }
  out.resize(static_cast<std::size_t>(size) - 1);
  return true;
}

// The system's own description of `code`, in UTF-8 and on one line (the message texts end in a
// line break, and a few hold one inside), or "system error <code>" when it has none.
inline std::string systemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  const bool converted = length > 0 && narrowToUtf8(buffer, text);
  LocalFree(buffer);
  if (!converted) {
    return "system error " + std::to_string(code);
  }
  for (char& c : text) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

}  // namespace platform::win32
