// Where the running program lies, for tools that find the files shipped beside it (manifest,
// pictures, client library).
#pragma once

#include <string>

namespace platform {

// The absolute path of the running program's own file, symbolic links followed, in UTF-8 with the
// system's separators. False, with the reason in `errorText`, when the system cannot tell.
bool programPathUtf8(std::string& out, std::string& errorText);

// The absolute path of `relativePath` (folders separated by '/') under the folder of the running
// program, as programPathUtf8 gives it, with the system's separators. False, with the reason in
// `errorText`, when the program's path cannot be had.
bool pathBesideProgramUtf8(const char* relativePath, std::string& out, std::string& errorText);

// The file name of the OpenVR client library as it is shipped beside the program:
// "openvr_api.dll" on Windows, "libopenvr_api.so" elsewhere.
const char* clientLibraryFileName();

}  // namespace platform
