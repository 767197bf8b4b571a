// TEST_TMPDIR on Windows; the folder's name is made of ASCII digits under the temporary folder,
// so the narrow environment carries it.
#include <cstdlib>

#include "tests/support/test_temp_folder.h"

namespace test_temp_folder {

void setTestTempFolder(const std::string& folder) { _putenv_s("TEST_TMPDIR", folder.c_str()); }

}  // namespace test_temp_folder
