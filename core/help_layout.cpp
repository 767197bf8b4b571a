// Lays out the programs' help pages: words wrapped at a column, descriptions lined up beside the
// option names, a long name with its description on the lines below.
#include "core/help_layout.h"

#include <string>

#ifndef GAZE_VERSION
#error "GAZE_VERSION: the build passes the project's version"
#endif

namespace {

// Where descriptions start: two spaces, a name column, at least one space.
constexpr std::size_t kDescriptionColumn = 23;

// Appends `text` wrapped at kHelpLineColumns: the first line after what the current line already
// holds (`column` characters), the others indented by `indent`. A line end in `text` is kept.
void appendWrapped(std::string& out, std::string_view text, std::size_t column,
                   std::size_t indent) {
  bool lineHasWord = false;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n') {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineHasWord = false;
      ++at;
      continue;
    }
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') {
      ++end;
    }
    const std::string_view word = text.substr(at, end - at);
    // Columns count characters, not bytes: UTF-8 continuation bytes take none.
    std::size_t width = 0;
    for (const char c : word) {
      width += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    }
    if (lineHasWord && column + 1 + width > kHelpLineColumns) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineHasWord = false;
    }
    if (lineHasWord) {
      out += ' ';
      ++column;
    }
    out += word;
    column += width;
    lineHasWord = true;
    at = end;
  }
  out += '\n';
}

}  // namespace

std::string layOutHelp(const HelpPage& page) {
  std::string out = "Usage: " + page.program + " [options]\n";
  if (!page.summary.empty()) {
    appendWrapped(out, page.summary, 0, 0);
  }
  for (const HelpGroup& group : page.groups) {
    if (group.options.empty()) {
      continue;
    }
    out += '\n';
    appendWrapped(out, group.title + ":", 0, 0);
    for (const HelpOption& option : group.options) {
      out += "  " + option.names;
      std::size_t column = 2 + option.names.size();
      if (column + 1 > kDescriptionColumn) {
        out += '\n';
        column = 0;
      }
      out.append(kDescriptionColumn - column, ' ');
      appendWrapped(out, option.description, kDescriptionColumn, kDescriptionColumn);
    }
  }
  if (!page.exitCodes.empty()) {
    out += "\nExit codes:\n";
    for (const HelpExitCode& exit : page.exitCodes) {
      const std::string code = std::to_string(exit.code);
      out += "  " + code + std::string(code.size() < 3 ? 3 - code.size() : 1, ' ');
      appendWrapped(out, exit.meaning, 5, 5);
    }
  }
  return out;
}

std::string versionLine(std::string_view program) {
  return std::string(program) + " " + GAZE_VERSION + "\n";
}
