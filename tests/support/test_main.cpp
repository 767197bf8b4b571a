// The tests' main: each test process gets a temporary folder of its own, which
// testing::TempDir() then names (through TEST_TMPDIR), so that a fixed file name in one test never
// meets the same test of another checkout, or of another process of this run.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "tests/support/test_temp_folder.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path folder;
  std::random_device seed;
  const fs::path base = fs::temp_directory_path(error);
  for (int attempt = 0; !error && attempt < 100 && folder.empty(); ++attempt) {
    const fs::path candidate = base / ("gaze-test-" + std::to_string(seed()));
    if (fs::create_directory(candidate, error)) folder = candidate;
  }
  // Without a folder of its own the process keeps the system's, as testing::TempDir() gives it.
  if (!folder.empty()) test_temp_folder::setTestTempFolder(folder.string());
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (!folder.empty()) fs::remove_all(folder, error);
  return result;
}
