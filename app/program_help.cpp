// The program's help page and version line, in the layout every tool's help shares.
#include "app/program_help.h"

#include <string_view>

#include "core/help_layout.h"
#include "core/output_lines.h"
#include "platform/console.h"

// Picks one text from the arguments, the help page or the version line, and writes it out line by
// line; an empty text means neither was asked for.
std::string programHelpText() {
  const HelpPage page{
      "gaze-overlay",
      "Shows a gaze cursor and a target picture as overlays of the VR runtime while its "
      "dashboard is open, fed by the eye tracker's shared block \"EyeTrackingMemmapData\". The "
      "VR runtime starts it once gaze-overlay-register has registered it; started by hand it "
      "runs until the runtime quits. It takes no settings: every other argument is ignored.",
      {{"Options", {{"--version", "show the version"}, {"--help", "show this text"}}}},
      {{0, "always: its lines say what went wrong, and it ends when the runtime quits"}}};
  return layOutHelp(page);
}

bool answerHelpOrVersion(const std::vector<std::string>& args) {
  std::string text;
  // The first exact match wins: --version before --help gives only the version line.
  for (const std::string& arg : args) {
    if (arg == "--help") {
      text = programHelpText();
      break;
    }
    if (arg == "--version") {
      text = versionLine("gaze-overlay");
      break;
    }
  }
  if (text.empty()) {
    return false;
  }
  // Reached only with a text to show, and before its first line is written.
  platform::reachStartingConsole();
  // Line by line through the program's own output, which never waits for a reader.
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    writeOutLine(rest.substr(0, end));
    // After the last newline, end + 1 equals the size, which substr accepts, so "a\nb\n" gives two
    // lines and no empty third.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return true;
}
