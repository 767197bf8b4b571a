// Whether the system refuses to map a view that reaches past the end of a block smaller than the
// view. POSIX (the size check before mmap) and Windows do. Wine does not: its sections are whole
// pages, so a 64-byte view of a 32-byte block maps there, and tests of a too-small block are
// skipped under Wine, checked on Linux and on Windows itself.
#pragma once

#if defined(_WIN32)
#include "platform/windows_lean.h"
#endif

inline bool systemRefusesViewsPastTheBlock() {
#if defined(_WIN32)
  // Wine's ntdll, and only Wine's, exports wine_get_version.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
#else
  return true;
#endif
}

// The reason a test gives when it skips for this.
inline constexpr const char kViewPastBlockSkip[] =
    "Wine maps a 64-byte view of a smaller block, which Windows and POSIX refuse";
