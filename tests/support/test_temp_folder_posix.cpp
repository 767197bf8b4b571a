// TEST_TMPDIR on POSIX systems.
#include <cstdlib>

#include "tests/support/test_temp_folder.h"

namespace test_temp_folder {

void setTestTempFolder(const std::string& folder) { setenv("TEST_TMPDIR", folder.c_str(), 1); }

}  // namespace test_temp_folder
