// The one layout of every program's --help text and --version line: a usage line, a summary,
// the options in their groups, and the exit codes, all within 80 columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One option as the help shows it: its names with the value it takes ("--rate HZ"), and what it
// does. A line end in the description starts a new line there.
struct HelpOption {
  std::string names;
  std::string description;
};

struct HelpGroup {
  std::string title;  // shown with a colon after it
  std::vector<HelpOption> options;
};

struct HelpExitCode {
  int code;
  std::string meaning;
};

struct HelpPage {
  std::string program;
  std::string summary;  // paragraphs apart at each line end
  std::vector<HelpGroup> groups;
  std::vector<HelpExitCode> exitCodes;
};

// The widest line the layout writes: an 80-column console starts a blank line after a full one.
inline constexpr std::size_t kHelpLineColumns = 79;

// The page laid out, ending with a line end.
std::string layOutHelp(const HelpPage& page);

// "<program> <version>" and a line end: the version the package carries.
std::string versionLine(std::string_view program);
