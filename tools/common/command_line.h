// What the tools' command lines share, on top of CLI11: the help and version flags that answer at
// once, the one help layout, numbers in one grammar, and the refusal of what CLI11 leaves over.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/help_layout.h"
#include "tools/common/parsed_command_line.h"

// Decimal text only, an optional leading '+' allowed: CLI11's own conversions would also take
// hexadecimal, "inf" and "nan", and read "010" as octal. `out` is finite when true. Every number
// a tool reads goes through these.
bool parseDecimal(std::string_view text, double& out);
bool parseDecimal(std::string_view text, std::int32_t& out);
bool parseDecimal(std::string_view text, std::uint64_t& out);

// The limits of a number option: above `low` (or at it, when `lowIncluded`) and at most `high`.
struct NumberRange {
  double low;
  double high;
  bool lowIncluded;
};

// A check for an option taking one decimal number within `range`; it refuses with "needs a
// number, not "<text>"" or "out of range: <text> (<the range>)", which CLI11 prefixes with the
// option's name.
CLI::Validator decimalIn(NumberRange range);

// A check for an option taking a 32-bit decimal integer: "needs a 32-bit integer, not "<text>"".
CLI::Validator decimalInt32();

// A check for a whole decimal number from `low` to `high`: "needs a whole number, not "<text>""
// or "out of range: <text> (from <low> to <high>)".
CLI::Validator wholeNumberIn(std::uint64_t low, std::uint64_t high);

// An option taking one decimal number within `range`, handed to `store` once checked.
CLI::Option* addDecimalOption(CLI::App& cli, const std::string& name,
                              std::function<void(double)> store, NumberRange range,
                              const std::string& description);

// An option taking one whole decimal number from `low` to `high`, handed to `store` once checked.
CLI::Option* addWholeNumberOption(CLI::App& cli, const std::string& name,
                                  std::function<void(std::uint64_t)> store, std::uint64_t low,
                                  std::uint64_t high, const std::string& description);

// Sets `cli` up the tools' one way; call it before adding options. -h/--help and --version answer
// as soon as they are read, before any value is checked, so that a line that asks for them gets
// an answer whatever else it holds; every option may be given once and a flag takes no value;
// the help is the shared layout (core's help_layout) with `exitCodes` as its last section. An
// option's group is its section; --version and --help close the last one.
void prepareCommandLine(CLI::App& cli, std::vector<HelpExitCode> exitCodes);

// How reading the command line ended, and the text to end with when it does not run.
struct CommandLineOutcome {
  CommandLineStatus status = CommandLineStatus::kRun;
  std::string text;
};

// Reads `args` (the arguments after the program name) with a prepared `cli`. kHelp and kVersion
// come with their text; for kError the text says what was wrong: CLI11's refusals and the
// validators' as they are, and an argument CLI11 takes for none of the options as "unexpected
// argument "<text>"" or "unknown option --<name>".
CommandLineOutcome readCommandLine(CLI::App& cli, const std::vector<std::string>& args);

// Copies an outcome that does not run into `parsed`; true when the line runs.
template <typename Options>
bool takeOutcome(const CommandLineOutcome& outcome, ParsedCommandLine<Options>& parsed) {
  parsed.status = outcome.status;
  parsed.text = outcome.text;
  return outcome.status == CommandLineStatus::kRun;
}

// Refuses a line that CLI11 read but the tool finds wrong; returns `parsed`.
template <typename Options>
ParsedCommandLine<Options>& refuseLine(ParsedCommandLine<Options>& parsed, std::string reason) {
  parsed.status = CommandLineStatus::kError;
  parsed.text = std::move(reason);
  return parsed;
}
