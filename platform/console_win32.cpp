// The console on Windows: its output code page set to UTF-8 while the tool runs, the tool's
// console streams handing it their bytes untouched, and the list of processes attached to it.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/windows_lean.h"

namespace platform {

namespace {

// Large enough for any line the tools write, so that a flush never splits a character's bytes
// between two writes, which the console would show as two broken ones.
constexpr std::size_t kConsoleBufferBytes = 16 * 1024;

UINT gEarlierCodePage = 0;

bool isConsole(DWORD stream) {
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(stream);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// A text-mode C runtime stream converts what it writes to a console from its own locale's code
// page; in binary mode the bytes reach the console as they are, and the console, which starts a
// new line at a line feed, reads them in its code page.
void passBytesThrough(std::FILE* stream) {
  _setmode(_fileno(stream), _O_BINARY);
  std::setvbuf(stream, nullptr, _IOFBF, kConsoleBufferBytes);
}

void restoreCodePage() { SetConsoleOutputCP(gEarlierCodePage); }

}  // namespace

void useUtf8Console() {
  const bool outShown = isConsole(STD_OUTPUT_HANDLE);
  const bool errShown = isConsole(STD_ERROR_HANDLE);
  // A console that shows none of our streams is the parent's business, not ours; a redirected
  // stream keeps its text mode and gets UTF-8 as it is.
  if (!outShown && !errShown) {
    return;
  }
  const UINT earlier = GetConsoleOutputCP();
  if (earlier != CP_UTF8 && (earlier == 0 || SetConsoleOutputCP(CP_UTF8) == 0)) {
    return;
  }
  if (outShown) {
    passBytesThrough(stdout);
  }
  if (errShown) {
    passBytesThrough(stderr);
  }
  // The console outlives the tool when it was the shell's: leave it as the shell had it.
  if (earlier != CP_UTF8 && gEarlierCodePage == 0) {
    gEarlierCodePage = earlier;
    std::atexit(restoreCodePage);
  }
}

unsigned consoleProcessCount() {
  // The answer is the number attached even when it is more than the list holds.
  DWORD processes[4] = {};
  return static_cast<unsigned>(GetConsoleProcessList(processes, 4));
}

void reachStartingConsole() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out != nullptr && out != INVALID_HANDLE_VALUE) || !AttachConsole(ATTACH_PARENT_PROCESS)) {
    return;
  }
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    return;
  }
  SetStdHandle(STD_OUTPUT_HANDLE, console);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) {
    SetStdHandle(STD_ERROR_HANDLE, console);
  }
}

}  // namespace platform
