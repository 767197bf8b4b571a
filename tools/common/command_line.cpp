// The tools' shared command-line means: CLI11 does the splitting, counting and checking; what it
// cannot say in our words (numbers in decimal only, leftovers, the help's layout) is here once
// for every tool.
#include "tools/common/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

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

std::string numberText(double number) {
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, number);
  return std::string(text, end.ptr);
}

std::string rangeText(NumberRange range) {
  return range.lowIncluded ? "from " + numberText(range.low) + " to " + numberText(range.high)
                           : "above " + numberText(range.low) + ", up to " + numberText(range.high);
}

// The first argument CLI11 did not take, as the reason the line is refused.
std::string leftoverError(const std::vector<std::string>& leftover) {
  const std::string& first = leftover.front();
  if (!first.starts_with("--")) {
    return "unexpected argument \"" + first + "\"";
  }
  return "unknown option " + first.substr(0, first.find('='));
}

bool isVersionFlag(const CLI::Option& option) { return option.check_lname("version"); }

// The option's names as the help shows them, with the value it takes: "-h, --help", "--rate HZ".
std::string namesOf(const CLI::Option& option) {
  std::string names;
  for (const std::string& name : option.get_snames()) {
    names += (names.empty() ? "-" : ", -") + name;
  }
  for (const std::string& name : option.get_lnames()) {
    names += (names.empty() ? "--" : ", --") + name;
  }
  if (option.get_expected_max() > 0) {
    names += " " + option.get_type_name();
  }
  return names;
}

// The help page of `cli`: its options by group in the order they were added, then the help and
// version flags at the end of the last group.
HelpPage pageOf(const CLI::App& cli, const std::vector<HelpExitCode>& exitCodes) {
  HelpPage page{cli.get_name(), cli.get_description(), {}, exitCodes};
  std::vector<HelpOption> closing;
  for (const CLI::Option* option : cli.get_options()) {
    HelpOption shown{namesOf(*option), option->get_description()};
    if (option == cli.get_help_ptr() || isVersionFlag(*option)) {
      closing.push_back(std::move(shown));
      continue;
    }
    if (option->get_group().empty()) {
      continue;  // CLI11's way of hiding an option
    }
    HelpGroup* group = nullptr;
    for (HelpGroup& existing : page.groups) {
      if (existing.title == option->get_group()) {
        group = &existing;
      }
    }
    if (group == nullptr) {
      group = &page.groups.emplace_back(HelpGroup{option->get_group(), {}});
    }
    group->options.push_back(std::move(shown));
  }
  if (page.groups.empty()) {
    page.groups.push_back(HelpGroup{"Options", {}});
  }
  // The version before the help, whatever order they were made in.
  std::sort(closing.begin(), closing.end(), [](const HelpOption& a, const HelpOption& b) {
    return a.names.starts_with("--version") && !b.names.starts_with("--version");
  });
  for (HelpOption& option : closing) {
    page.groups.back().options.push_back(std::move(option));
  }
  return page;
}

}  // namespace

bool parseDecimal(std::string_view text, double& out) {
  return parseDecimalText(text, out) && std::isfinite(out);
}

bool parseDecimal(std::string_view text, std::int32_t& out) { return parseDecimalText(text, out); }

bool parseDecimal(std::string_view text, std::uint64_t& out) { return parseDecimalText(text, out); }

CLI::Validator decimalIn(NumberRange range) {
  return CLI::Validator(
      [range](std::string& text) -> std::string {
        double number = 0.0;
        if (!parseDecimal(text, number)) {
          return "needs a number, not \"" + text + "\"";
        }
        const bool aboveLow = range.lowIncluded ? number >= range.low : number > range.low;
        if (!aboveLow || number > range.high) {
          return "out of range: " + text + " (" + rangeText(range) + ")";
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

CLI::Validator wholeNumberIn(std::uint64_t low, std::uint64_t high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        std::uint64_t number = 0;
        if (!parseDecimal(text, number)) {
          return "needs a whole number, not \"" + text + "\"";
        }
        if (number < low || number > high) {
          return "out of range: " + text + " (from " + std::to_string(low) + " to " +
                 std::to_string(high) + ")";
        }
        return {};
      },
      "");
}

CLI::Option* addDecimalOption(CLI::App& cli, const std::string& name,
                              std::function<void(double)> store, NumberRange range,
                              const std::string& description) {
  // Taken as text and converted here, once checked: CLI11's conversion is not the one grammar.
  return cli
      .add_option_function<std::string>(
          name,
          [store = std::move(store)](const std::string& text) {
            double number = 0.0;
            parseDecimal(text, number);
            store(number);
          },
          description)
      ->check(decimalIn(range))
      ->type_name("NUMBER");
}

CLI::Option* addWholeNumberOption(CLI::App& cli, const std::string& name,
                                  std::function<void(std::uint64_t)> store, std::uint64_t low,
                                  std::uint64_t high, const std::string& description) {
  return cli
      .add_option_function<std::string>(
          name,
          [store = std::move(store)](const std::string& text) {
            std::uint64_t number = 0;
            parseDecimal(text, number);
            store(number);
          },
          description)
      ->check(wholeNumberIn(low, high))
      ->type_name("N");
}

void prepareCommandLine(CLI::App& cli, std::vector<HelpExitCode> exitCodes) {
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  cli.option_defaults()->disable_flag_override();
  // A flag's checks run when it is read once it triggers on parse; these only answer.
  cli.set_help_flag("-h,--help", "show this text")
      ->trigger_on_parse()
      ->each([](const std::string&) { throw CLI::CallForHelp(); });
  cli.add_flag("--version")
      ->description("show the version")
      ->configurable(false)
      ->trigger_on_parse()
      ->each([](const std::string&) { throw CLI::CallForVersion(); });
  cli.formatter_fn(
      [exitCodes = std::move(exitCodes)](const CLI::App* app, std::string, CLI::AppFormatMode) {
        return layOutHelp(pageOf(*app, exitCodes));
      });
}

CommandLineOutcome readCommandLine(CLI::App& cli, const std::vector<std::string>& args) {
  cli.allow_extras();  // refused below, by the first one, in our words
  // CLI11 makes each flag take the last of several; ours, like the options, may be given once.
  for (CLI::Option* option : cli.get_options()) {
    if (option->get_expected_max() == 0 &&
        option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeLast) {
      option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }
  }

  CommandLineOutcome outcome;
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    cli.parse(reversed);
    const std::vector<std::string> leftover = cli.remaining();
    if (!leftover.empty()) {
      outcome.status = CommandLineStatus::kError;
      outcome.text = leftoverError(leftover);
    }
  } catch (const CLI::CallForHelp&) {
    outcome.status = CommandLineStatus::kHelp;
    outcome.text = cli.help();
  } catch (const CLI::CallForVersion&) {
    outcome.status = CommandLineStatus::kVersion;
    outcome.text = versionLine(cli.get_name());
  } catch (const CLI::ParseError& error) {
    outcome.status = CommandLineStatus::kError;
    outcome.text = error.what();
  }
  return outcome;
}
