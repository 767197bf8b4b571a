// Creating a named block on Windows: a mapping backed by the paging file, viewed read-write.
#include <cstdint>

#include "platform/error_text.h"
#include "platform/mapping_name_win32.h"
#include "platform/shared_memory_producer.h"
#include "platform/windows_lean.h"

namespace platform {

namespace {

// The wide name for `name`, when it is a plain name and `bytes` is not 0.
bool checkRequest(const char* name, std::size_t bytes, win32::MappingName& wideName,
                  std::string& errorText) {
  if (!win32::makeMappingName(name, wideName)) {
    setSystemErrorText(errorText, "invalid block name", ERROR_INVALID_NAME);
    return false;
  }
  if (bytes == 0) {
    setSystemErrorText(errorText, "invalid block size", ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Maps `bytes` of the section read-write into `block`, which then owns `handle`; on failure closes
// `handle`.
bool mapWritable(HANDLE handle, std::size_t bytes, ProducedBlock& block, std::string& errorText) {
  void* view = MapViewOfFile(handle, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
  if (view == nullptr) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    setSystemErrorText(errorText, "MapViewOfFile", error);
    return false;
  }
  block.handle = handle;
  block.view = view;
  block.bytes = bytes;
  return true;
}

}  // namespace

bool createSharedBlock(const char* name, std::size_t bytes, ProducedBlock& block,
                       std::string& errorText) {
  releaseSharedBlock(block);
  win32::MappingName wideName{};
  if (!checkRequest(name, bytes, wideName, errorText)) {
    return false;
  }
  const auto size = static_cast<std::uint64_t>(bytes);
  // Sections backed by the paging file start zero-filled.
  HANDLE handle =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                         static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), wideName.text);
  if (handle == nullptr) {
    setSystemErrorText(errorText, "CreateFileMappingW", GetLastError());
    return false;
  }
  // An existing block is opened rather than created: leave it to its owner.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    setSystemErrorText(errorText, "CreateFileMappingW", ERROR_ALREADY_EXISTS);
    return false;
  }
  return mapWritable(handle, bytes, block, errorText);
}

bool replaceSharedBlock(const char* name, std::size_t bytes, ProducedBlock& block,
                        std::string& errorText) {
  releaseSharedBlock(block);
  win32::MappingName wideName{};
  if (!checkRequest(name, bytes, wideName, errorText)) {
    return false;
  }
  HANDLE handle = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, wideName.text);
  if (handle == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      return createSharedBlock(name, bytes, block, errorText);
    }
    setSystemErrorText(errorText, "OpenFileMappingW", error);
    return false;
  }
  // A section smaller than `bytes` cannot be mapped that far: the producer's block was too small.
  return mapWritable(handle, bytes, block, errorText);
}

// A section keeps the size it was made with for as long as a view of it lives.
bool sharedBlockCut(const ProducedBlock& /*block*/) { return false; }

void releaseSharedBlock(ProducedBlock& block) {
  if (block.view != nullptr) {
    UnmapViewOfFile(block.view);
    block.view = nullptr;
  }
  if (block.handle != kNoMapping) {
    CloseHandle(block.handle);
    block.handle = kNoMapping;
  }
  block.bytes = 0;
}

bool removeSharedBlockName(const char* /*name*/, std::string& /*errorText*/) {
  // The name goes with the last handle to the section; there is nothing to remove.
  return true;
}

}  // namespace platform
