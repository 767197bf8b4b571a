// Child processes on Windows: CreateProcessW with inherited handles for its output.
#include <string>

#include "platform/windows_lean.h"
#include "tests/support/child_process.h"

namespace {

// Starts a program with CreateProcessW, turning the UTF-8 arguments and paths into UTF-16 first.
// The process handle travels in ChildProcess::id as an integer, and waitForChild is what closes
// it, so each started child needs one wait. Interrupts and signals are answered with false,
// leaving the timeout as the way to end a child that does not stop.
std::wstring widened(const std::string& text) {
  // The length -1 makes the count include the terminating null: "abc" gives 4 and a string of 3,
  // while empty text gives 1 and stays empty.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  return wide;
}

// One argument quoted as the C runtime splits a command line; the tests pass no quotes.
std::wstring commandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += L' ';
    line += L'"' + widened(arg) + L'"';
  }
  return line;
}

}  // namespace

bool startChild(const std::vector<std::string>& argv, const std::string& outputPath,
                ChildProcess& child, const std::string& workingDirectory) {
  // The TRUE makes both handles inheritable; without it the child could not use them as its
  // standard streams.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE output = CreateFileW(widened(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so this is a modifiable string of its own.
  std::wstring line = commandLine(argv);
  const std::wstring folder = widened(workingDirectory);
  const BOOL started =
      output != INVALID_HANDLE_VALUE &&
      CreateProcessW(widened(argv.front()).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  // The child has inherited its own copies, so this process closes its handles whether or not the
  // start succeeded.
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) return false;
  CloseHandle(process.hThread);
  child.id = reinterpret_cast<long long>(process.hProcess);
  child.outputPath = outputPath;
  return true;
}

std::optional<int> waitForChild(ChildProcess& child, std::chrono::milliseconds timeout) {
  if (child.id < 0) return std::nullopt;
  HANDLE process = reinterpret_cast<HANDLE>(child.id);
  // Cleared at once because the handle is closed below on either path; a second wait then returns
  // none.
  child.id = -1;
  std::optional<int> exitCode;
  if (WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code)) exitCode = static_cast<int>(code);
  } else {
    TerminateProcess(process, 1);
    // TerminateProcess only requests the end, so this waits until the process is really gone.
    // exitCode stays empty, which reports the timeout.
    WaitForSingleObject(process, INFINITE);
  }
  CloseHandle(process);
  return exitCode;
}

bool interruptChild(const ChildProcess&) { return false; }

bool signalChild(const ChildProcess&, int) { return false; }
