// Writes to standard output and error that never wait, on Windows. A pipe takes a write only
// while it has room for all of it: its free room is asked for first (the pipe's own information,
// which changes nothing for the launcher that shares the pipe, as switching it to no-wait mode
// would). Consoles and files are written as they are; they do not hold a write back for a reader.
// Each line end goes out as "\r\n", as the C runtime's text streams wrote the lines before.
#include <io.h>

#include <cstdio>
#include <mutex>

#include "platform/output_stream.h"
#include "platform/windows_lean.h"

namespace platform {

namespace {

// NtQueryInformationFile's documented parameters, declared here: not every SDK's winternl.h has
// the pipe's information class.
struct IoStatus {
  union {
    LONG status;
    PVOID pointer;
  };
  ULONG_PTR information;
};
struct PipeLocalInformation {
  ULONG namedPipeType;
  ULONG namedPipeConfiguration;
  ULONG maximumInstances;
  ULONG currentInstances;
  ULONG inboundQuota;
  ULONG readDataAvailable;
  ULONG outboundQuota;
  ULONG writeQuotaAvailable;
  ULONG namedPipeState;
  ULONG namedPipeEnd;
};
constexpr int kFilePipeLocalInformation = 24;
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, PVOID, ULONG, int);

QueryInformationFile queryInformationFile() {
  static const QueryInformationFile query = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<QueryInformationFile>(reinterpret_cast<void*>(
                                  GetProcAddress(ntdll, "NtQueryInformationFile")));
  }();
  return query;
}

// The handle behind the C runtime's descriptor, which follows _dup2; the process's standard
// handle where the runtime has none (a GUI program started without one).
HANDLE streamHandle(OutputStream stream) {
  const int fd = _fileno(stream == OutputStream::kOut ? stdout : stderr);
  const intptr_t handle = fd >= 0 ? _get_osfhandle(fd) : -1;
  if (handle != -1 && handle != -2) {
    return reinterpret_cast<HANDLE>(handle);
  }
  return GetStdHandle(stream == OutputStream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// Whether the pipe has room for `bytes` now; true also when it cannot say, as before.
bool pipeHasRoom(HANDLE pipe, std::size_t bytes) {
  const QueryInformationFile query = queryInformationFile();
  if (query == nullptr) {
    return true;
  }
  IoStatus status{};
  PipeLocalInformation info{};
  if (query(pipe, &status, &info, sizeof info, kFilePipeLocalInformation) < 0) {
    return true;
  }
  return info.writeQuotaAvailable >= bytes;
}

std::mutex gMutex;

}  // namespace

bool writeWithoutWaiting(OutputStream stream, const char* data, std::size_t bytes) {
  if (bytes > kMaxWholeWriteBytes) {
    return false;
  }
  char text[2 * kMaxWholeWriteBytes];
  std::size_t length = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    if (data[i] == '\n') {
      text[length++] = '\r';
    }
    text[length++] = data[i];
  }
  const std::lock_guard<std::mutex> lock(gMutex);
  const HANDLE handle = streamHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (GetFileType(handle) == FILE_TYPE_PIPE && !pipeHasRoom(handle, length)) {
    return false;
  }
  DWORD written = 0;
  return WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr) != 0 &&
         written == length;
}

}  // namespace platform
