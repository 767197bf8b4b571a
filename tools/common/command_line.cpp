// The tools' shared command-line means: CLI11 does the splitting, counting and checking; what it
// cannot say in our words (numbers in decimal only, leftovers) is here once for every tool.
#include "command_line.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace {

template <typename Number>
bool parseDecimalText(std::string_view text, Number& out) {
  // from_chars takes no leading '+'; accept it, as people write "+0.2".
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// The first argument CLI11 did not take, as the reason the line is refused.
std::string leftoverError(const std::vector<std::string>& leftover) {
  const std::string& first = leftover.front();
  if (!first.starts_with("--")) {
    return "unexpected argument \"" + first + "\"";
  }
  return "unknown option " + first.substr(0, first.find('='));
}

}  // namespace

bool parseDecimal(std::string_view text, double& out) {
  return parseDecimalText(text, out) && std::isfinite(out);
}

bool parseDecimal(std::string_view text, std::int32_t& out) { return parseDecimalText(text, out); }

CLI::Validator decimalIn(NumberRange range) {
  return CLI::Validator(
      [range](std::string& text) -> std::string {
        double number = 0.0;
        if (!parseDecimal(text, number)) {
          return "needs a number, not \"" + text + "\"";
        }
        const bool aboveLow = range.lowIncluded ? number >= range.low : number > range.low;
        if (!aboveLow || number > range.high) {
          return "out of range: " + text;
        }
        return {};
      },
      "");
}

CLI::Validator decimalInt32() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::int32_t word = 0;
        if (!parseDecimal(text, word)) {
          return "needs a 32-bit integer, not \"" + text + "\"";
        }
        return {};
      },
      "");
}

CLI::Validator finiteNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size() || !std::isfinite(number)) {
          return "needs a finite number, not \"" + text + "\"";
        }
        return {};
      },
      "");
}

void answerHelpAtOnce(CLI::App& cli) {
  // A flag's checks run when it is read once it triggers on parse; this one only asks for help.
  cli.get_help_ptr()->trigger_on_parse()->each(
      [](const std::string&) { throw CLI::CallForHelp(); });
}

CommandLineOutcome readCommandLine(CLI::App& cli, const std::vector<std::string>& args) {
  cli.allow_extras();  // refused below, by the first one, in our words

  CommandLineOutcome outcome;
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    cli.parse(reversed);
    const std::vector<std::string> leftover = cli.remaining();
    if (!leftover.empty()) {
      outcome.error = leftoverError(leftover);
    }
  } catch (const CLI::CallForHelp&) {
    outcome.status = CommandLineStatus::kHelp;
    return outcome;
  } catch (const CLI::ParseError& error) {
    outcome.error = error.what();
  }
  if (!outcome.error.empty()) {
    outcome.status = CommandLineStatus::kError;
  }
  return outcome;
}
