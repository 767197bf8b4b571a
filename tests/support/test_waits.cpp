// The tools' tests' shared waits and read-backs.
#include "tests/support/test_waits.h"

#include <thread>

#include "core/gaze_block_layout.h"
#include "platform/shared_memory.h"

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A last look after the deadline counts a condition that came true during the final sleep, and
  // gives a zero timeout its one check.
  return condition();
}

std::string contentsOf(std::FILE* file) {
  std::fflush(file);
  // The read that follows ends at the end of the file, so a later write to the same stream lands
  // after what is already there.
  std::rewind(file);
  std::string text;
  char buffer[512];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

std::string readFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::string text = contentsOf(file);
  std::fclose(file);
  return text;
}

bool gazeBlockExists() {
  const platform::MappingHandle handle = platform::openMappingReadOnly(kGazeBlockName);
  if (handle == platform::kNoMapping) return false;
  // The probe gives its handle back at once, so asking leaves none open.
  platform::closeMapping(handle);
  return true;
}
