// Files a tool writes at the end of its run, written whole: under a temporary name in the same
// folder, flushed to the disk, then renamed over their place, so that a stop, a crash or a full
// disk leaves the previous file as it was and never a part of the new one. What is at the place
// is checked first, without waiting: only nothing, a regular file, or (on POSIX) a symbolic link
// that is this user's and leads to this user's regular file is written. None throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Checks that a file can be written whole at `path` (UTF-8): that its folder takes a new file of
// this user's (one is made there and removed again), and that what is there now may be replaced.
// Refused, with the reason in `errorText`: a folder, a FIFO, a device or anything else that is not
// a regular file (a plain open of a FIFO waits for a reader for ever); an existing file this user
// may not write (it was made read-only: the old tools could not write it either); on POSIX a
// symbolic link owned by another user than this process's, one that leads to another user's file
// (in a folder any user may write, anyone can plant a link to a file of their choosing), one that
// leads nowhere; on Windows any symbolic link or other reparse point. `absolutePath` is `path`
// made absolute, as the tool names it in its last lines.
bool checkOutputFile(const char* path, std::string& absolutePath, std::string& errorText);

// A file being written: the temporary one, and the place it goes when it is complete.
struct OutputFile {
  std::intptr_t handle = -1;  // a descriptor, or a HANDLE on Windows; -1 when none is open
  std::string temporaryPath;  // UTF-8
  std::string finalPath;      // UTF-8; a link's target when the path named a link that is kept
};

// Checks `path` as checkOutputFile does and creates a new, empty temporary file beside the file
// it will replace (beside a followed link's target, so that the link stays). On POSIX a file
// replaced keeps its permission bits; a new one gets the usual 0666 less the umask.
bool openOutputFile(const char* path, OutputFile& file, std::string& errorText);

// Appends `bytes` bytes to the temporary file; false with the system's reason (a full disk, say).
bool writeOutputFile(OutputFile& file, const char* data, std::size_t bytes, std::string& errorText);

// Flushes the temporary file to the disk, closes it and renames it over its place (the rename
// then flushed too, where the system asks for that). On failure the temporary file is removed and
// what was at the place stays as it was. The record is closed after, either way.
bool commitOutputFile(OutputFile& file, std::string& errorText);

// Closes and removes the temporary file, leaving the place as it was; nothing when none is open.
void discardOutputFile(OutputFile& file);

}  // namespace platform
