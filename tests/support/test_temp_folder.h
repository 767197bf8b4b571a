// Where testing::TempDir() points: set once by the tests' main, before any test runs.
#pragma once

#include <string>

namespace test_temp_folder {

// Sets TEST_TMPDIR for this process and the programs it starts.
void setTestTempFolder(const std::string& folder);

}  // namespace test_temp_folder
