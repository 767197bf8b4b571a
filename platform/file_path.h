// File-system queries for the overlay pictures and the files the tools check: existence, the
// absolute UTF-8 path the runtime is given, and the start of a file read without waiting. None
// throws.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

enum class PathStatus { kPresent, kAbsent, kError };

// Whether anything exists at `path`, resolved against the working directory and following
// symbolic links; an entry of any kind counts. kError when the question cannot be answered
// (for example access refused on the way), with the reason in `errorText`.
PathStatus queryPathExists(const char* path, std::string& errorText);

enum class FileReadStatus { kRead, kAbsent, kNotRegular, kError };

// Reads at most `maxBytes` bytes from the start of the file at `path` into `out` (fewer when the
// file is shorter). The file is opened without waiting, so that a FIFO or a device in its place
// cannot stall the caller, and anything but a regular file is refused: kNotRegular, with what it
// is in `errorText` ("a FIFO"). kAbsent when nothing is there; kError with the reason otherwise.
FileReadStatus readFileStart(const char* path, std::size_t maxBytes, std::string& out,
                             std::string& errorText);

// Makes `path` absolute against the working directory, in UTF-8 with the system's own separators.
// False, with the reason in `errorText`, when it cannot.
bool absolutePathUtf8(const char* path, std::string& out, std::string& errorText);

// Rewrites `path`, the absolute UTF-8 path of an existing file, into the form the VR runtime can
// open. On Windows the runtime has been seen to fail on paths with characters outside ASCII, so
// such a path becomes its short (8.3) form when that form is all ASCII. Leaves `path` as it is in
// every other case, and when the system cannot say; never throws.
void preferRuntimeReadablePath(std::string& path);

// std::fopen for the UTF-8 `path`: on Windows through the wide name, so that any letter reaches
// the file system. Null when it cannot be opened, with errno set.
std::FILE* openFileUtf8(const char* path, const char* mode);

}  // namespace platform
