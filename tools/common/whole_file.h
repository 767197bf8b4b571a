// A tool's output file (a report, a picture) written whole through a stream: what the caller puts
// into the stream goes to a temporary file beside the place, which replaces the place only once
// all of it is on the disk (see platform/output_file.h).
#pragma once

#include <functional>
#include <ostream>
#include <string>

// Runs `fill` on a stream into a new file for `path` and puts the file in place when every byte
// was written. False, with the reason in `errorText`, when the file cannot be made, a write fails
// (a full disk) or `fill` throws; what was at `path` then stays as it was.
bool writeFileWhole(const std::string& path, const std::function<void(std::ostream&)>& fill,
                    std::string& errorText);
