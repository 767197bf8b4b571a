// Reading and writing the saved options file.
#include "tools/common/saved_options.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/utf8_path.h"
#include "platform/file_path.h"

namespace {

// Far more than any set of the bridge's options; a larger file is not one.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The leading '#' makes readSavedOptions skip it. The two literals join into one line and must
// hold no line end, or the rest would be read back as an option.
constexpr char kHeading[] =
    "# gaze-osc-bridge's options when the VR runtime starts it, one a line; written by "
    "gaze-overlay-register --with-bridge.";

}  // namespace

SavedOptionsStatus readSavedOptions(const std::string& path, std::vector<std::string>& args,
                                    std::string& errorText) {
  std::string text;
  // One byte beyond the limit is asked for, so a file that is too large shows by its length.
  switch (platform::readFileStart(path.c_str(), kMaxFileBytes + 1, text, errorText)) {
    case platform::FileReadStatus::kRead:
      break;
    case platform::FileReadStatus::kAbsent:
      return SavedOptionsStatus::kAbsent;
    case platform::FileReadStatus::kNotRegular:
      errorText = "is not a regular file (" + errorText + ")";
      return SavedOptionsStatus::kError;
    case platform::FileReadStatus::kError:
      errorText = "cannot be read: " + errorText;
      return SavedOptionsStatus::kError;
  }
  if (text.size() > kMaxFileBytes) {
    errorText = "is larger than " + std::to_string(kMaxFileBytes) + " bytes";
    return SavedOptionsStatus::kError;
  }
  // Cleared only once the file is accepted; on kAbsent or kError the caller's list stays as it
  // was.
  args.clear();
  std::size_t start = 0;
  // For "a\r\n#b\nc" this yields "a" and "c". The last line needs no line end: `end` becomes the
  // text's size and `start` passes it, ending the loop. Spaces are kept, so an indented '#' counts
  // as an argument.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // edited on Windows
    if (!line.empty() && line.front() != '#') args.push_back(std::move(line));
    start = end + 1;
  }
  return SavedOptionsStatus::kRead;
}

bool writeSavedOptions(const std::string& path, const std::vector<std::string>& args,
                       std::string& errorText) {
  for (const std::string& arg : args) {
    // Each of these would not come back as written: a line end splits the option or loses its
    // '\r', and an empty or '#' line is skipped. The empty test must precede front(), which is
    // undefined on an empty string.
    if (arg.find_first_of("\r\n") != std::string::npos || arg.empty() || arg.front() == '#') {
      errorText = "the option \"" + arg + "\" cannot be saved one a line";
      return false;
    }
  }
  const std::filesystem::path target = fromUtf8(path);
  std::filesystem::path scratch = target;
  scratch += ".new";
  std::error_code error;
  {
    std::ofstream file(scratch, std::ios::binary | std::ios::trunc);
    file << kHeading << '\n';
    for (const std::string& arg : args) file << arg << '\n';
    // Closed before the test, since buffered text may fail to reach the disk only now.
    file.close();
    if (file.fail()) {
      std::filesystem::remove(scratch, error);
      errorText = "cannot write " + path;
      return false;
    }
  }
  // Renamed over the old file, so that a bridge starting meanwhile reads the old or the new one.
  std::filesystem::rename(scratch, target, error);
  if (error) {
    // A second error code keeps the rename's reason for the message.
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    errorText = "cannot write " + path + ": " + error.message();
    return false;
  }
  return true;
}

std::string savedOptionsText(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += ' ';
    // For display only: quotes inside an argument are not escaped, so the line cannot be split
    // back reliably. The arguments --name and "my tool" give --name "my tool".
    text += arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
  }
  return text;
}
