// What the tools' command lines share, on top of CLI11: the help flag that answers at once, the
// number checks, and the refusal of what CLI11 leaves over.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How reading a command line ended: settings to run with, a request for help, or a refusal.
enum class CommandLineStatus { kRun, kHelp, kError };

struct CommandLineOutcome {
  CommandLineStatus status = CommandLineStatus::kRun;
  std::string error;  // for kError: what was wrong
};

// Decimal text only, an optional leading '+' allowed: CLI11's own conversions would also take
// hexadecimal, "inf" and "nan", and read "010" as octal. `out` is finite when true.
bool parseDecimal(std::string_view text, double& out);
bool parseDecimal(std::string_view text, std::int32_t& out);

// The limits of a number option: above `low` (or at it, when `lowIncluded`) and at most `high`.
struct NumberRange {
  double low;
  double high;
  bool lowIncluded;
};

// A check for an option taking one decimal number within `range`; it refuses with "needs a
// number, not "<text>"" or "out of range: <text>", which CLI11 prefixes with the option's name.
CLI::Validator decimalIn(NumberRange range);

// A check for an option taking a 32-bit decimal integer: "needs a 32-bit integer, not "<text>"".
CLI::Validator decimalInt32();

// A check that the number CLI11 read is finite (its range checks let NaN through).
CLI::Validator finiteNumber();

// Makes CLI11's help flag (-h, --help) answer as soon as it is read, before any value is checked,
// so that a line that asks for help gets it whatever else it holds. Its line in the help text
// stays as CLI11 writes it.
void answerHelpAtOnce(CLI::App& cli);

// Reads `args` (the arguments after the program name) with `cli`. CLI11's refusals and the
// validators' are kept as they are; an argument CLI11 takes for none of the options is refused
// as "unexpected argument "<text>"", or "unknown option --<name>".
CommandLineOutcome readCommandLine(CLI::App& cli, const std::vector<std::string>& args);
