// Where the running program lies, for tools that find the files shipped beside it (manifest,
// pictures, client library).
#pragma once

#include <string>

namespace platform {

// The absolute path of the running program's own file, in UTF-8 with the system's separators.
// False, with the reason in `errorText`, when the system cannot tell.
bool programPathUtf8(std::string& out, std::string& errorText);

// The file name of the OpenVR client library as it is shipped beside the program:
// "openvr_api.dll" on Windows, "libopenvr_api.so" elsewhere.
const char* clientLibraryFileName();

}  // namespace platform
