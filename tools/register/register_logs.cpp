// Where the logs are and how they end, read the way the status reads every other file: without
// waiting, and only when it is a regular file.
#include "tools/register/register_logs.h"

#include "core/output_lines.h"
#include "platform/file_path.h"
#include "platform/log_file.h"

namespace {

struct LoggingProgram {
  const char* name;
  // When false, only the path is written for a log that could be read; its content is left out.
  bool showLines;
};

constexpr LoggingProgram kLoggingPrograms[] = {
    {"gaze-overlay", true}, {"gaze-osc-bridge", true}, {"gaze-validate", false}};

void reportLog(const LoggingProgram& program, const std::string& path,
               const RegisterStreams& streams) {
  std::string text;
  std::string errorText;
  const std::string named = std::string("log of ") + program.name + ": " + path;
  // The limit bounds what is held in memory whatever the file's size. Reading begins at the start
  // of the file, so the limit must stay above the size a log can reach, or the lines shown would
  // not be its end.
  switch (platform::readFileStart(path.c_str(), 2 * platform::kLogCapBytes, text, errorText)) {
    case platform::FileReadStatus::kRead:
      break;
    case platform::FileReadStatus::kAbsent:
      writeLine(streams.out, named, " (none yet: the program has not run with this log)");
      return;
    case platform::FileReadStatus::kNotRegular:
    case platform::FileReadStatus::kError:
      writeLine(streams.out, named, " (cannot be read: " + errorText + ")");
      return;
  }
  // Tested after the read, so a log that is absent or cannot be read is reported as such even for
  // a program whose lines are not shown.
  if (!program.showLines) {
    writeLine(streams.out, named);
    return;
  }
  writeLine(streams.out, named, ", its last lines:");
  for (const std::string& line : lastLines(text, kStatusLogLines)) {
    writeLine(streams.out, "  ", line);
  }
}

}  // namespace

std::vector<std::string> lastLines(std::string_view text, std::size_t count) {
  std::vector<std::string> lines;
  std::string_view rest = text;
  // The newline that ends the last line would otherwise count as an empty line after it and use up
  // one of `count`. Only one is removed, so blank lines at the end of the log still show.
  if (!rest.empty() && rest.back() == '\n') {
    rest.remove_suffix(1);
  }
  // Tests `text` and not `rest`: an empty text has no lines, but `rest` may become empty while a
  // line is still due, as in "\na", whose first line is empty.
  while (!text.empty() && lines.size() < count) {
    // Walks backwards and stops at `count`, so the start of a long log is not split. With "a\nb\n"
    // and a count of 1, `rest` is "a\nb", the newline is at 1, and only "b" is taken.
    const std::size_t newline = rest.rfind('\n');
    std::string_view line = newline == std::string_view::npos ? rest : rest.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.emplace_back(line);
    if (newline == std::string_view::npos) {
      break;
    }
    rest = rest.substr(0, newline);
  }
  // The lines were gathered last first; this puts them back in the file's order.
  return {lines.rbegin(), lines.rend()};
}

void reportLogs(const RegisterStreams& streams) {
  for (const LoggingProgram& program : kLoggingPrograms) {
    std::string path;
    std::string errorText;
    switch (platform::programLogPathUtf8(program.name, path, errorText)) {
      case platform::LogPlace::kFile:
        reportLog(program, path, streams);
        break;
      case platform::LogPlace::kOff:
        // Off and unknown concern the place for logs as a whole and not one program, so a single
        // line is written and the loop ends instead of repeating it for each name.
        writeLine(streams.out,
                  std::string("logs: off (") + platform::kLogFolderVariable + " is none here)");
        return;
      case platform::LogPlace::kUnknown:
        writeLine(streams.out, "logs: no folder for them (" + errorText + ")");
        return;
    }
  }
}
