// The bridge's options saved for a start by the VR runtime: a text file, one argument a line,
// lines starting with '#' left out. gaze-overlay-register --with-bridge writes it, the bridge
// started with --with-runtime reads it.
#pragma once

#include <string>
#include <vector>

enum class SavedOptionsStatus { kRead, kAbsent, kError };

// The arguments in the file at the UTF-8 `path`; kError with the reason in `errorText` when it
// is not a regular file, cannot be read or is larger than any options file.
SavedOptionsStatus readSavedOptions(const std::string& path, std::vector<std::string>& args,
                                    std::string& errorText);

// Replaces the file whole with `args` (none of which may hold a line end); false with the
// reason in `errorText` when it cannot.
bool writeSavedOptions(const std::string& path, const std::vector<std::string>& args,
                       std::string& errorText);

// The arguments as one line for people to read: each quoted where it holds a space.
std::string savedOptionsText(const std::vector<std::string>& args);
