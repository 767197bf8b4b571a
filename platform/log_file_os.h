// What the log file needs of the system, one implementation per OS, for log_file.cpp alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error_text.h"

namespace platform::log_os {

using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

enum class OpenStatus { kOpen, kTaken, kFailed };

// The line end the system's own text files use.
const char* lineEnd();

// Makes the folders of `pathUtf8` that are missing, opens the file at the path for appending
// (created for this user alone when missing) and takes it for this process: kTaken when another
// live process holds it. `sizeBytes` gets the file's current size. Refuses anything but a
// regular file, so that a FIFO under the name cannot hold the program.
OpenStatus openForAppend(const std::string& pathUtf8, FileHandle& file, std::uint64_t& sizeBytes,
                         std::string& errorText);

// Writes all `bytes`, or false with the system's code. No allocation.
bool writeAll(FileHandle file, const char* data, std::size_t bytes, SystemErrorCode& error);

// Whether the open file has lost its name (removed while open), so that its lines reach no one.
bool nameRemoved(FileHandle file);

// Renames `fromUtf8` to `toUtf8`, replacing a file there.
bool replaceFile(const std::string& fromUtf8, const std::string& toUtf8, std::string& errorText);

void closeFile(FileHandle file);

// Prepares the local time's conversion once, before lines are written.
void prepareLocalTime();

// The local time now as "YYYY-MM-DD HH:MM:SS.mmm" into `out` (room for at least 32 bytes);
// returns its length. No allocation.
std::size_t localTimeText(char* out, std::size_t room);

// The folder under which per-user state lies (not yet ours), from the environment.
bool stateFolderUtf8(std::string& out, std::string& errorText);

// The system's separator between folders.
char pathSeparator();

}  // namespace platform::log_os
