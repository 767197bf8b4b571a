// The bridge's options, read with CLI11 and the tools' shared checks.
#include "bridge_options.h"

#include <CLI/CLI.hpp>

#include <charconv>

#include "command_line.h"

std::optional<HostPort> parseHostPort(const std::string& text, const std::string& defaultHost) {
  HostPort result{defaultHost, 0};
  std::string portText = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    result.host = text.substr(0, colon);
    portText = text.substr(colon + 1);
    if (result.host.size() >= 2 && result.host.front() == '[' && result.host.back() == ']') {
      result.host = result.host.substr(1, result.host.size() - 2);
    } else if (result.host.find(':') != std::string::npos) {
      return std::nullopt;  // a bare IPv6 address: the port cannot be told apart
    }
    if (result.host.empty()) {
      return std::nullopt;
    }
  }
  unsigned port = 0;
  const char* end = portText.data() + portText.size();
  const auto [at, error] = std::from_chars(portText.data(), end, port);
  if (portText.empty() || error != std::errc() || at != end || port == 0 || port > 65535) {
    return std::nullopt;
  }
  result.port = static_cast<std::uint16_t>(port);
  return result;
}

ParsedBridgeArgs parseBridgeArgs(const std::vector<std::string>& args) {
  ParsedBridgeArgs parsed;
  BridgeOptions& options = parsed.options;
  CLI::App app{"Publishes the gaze from an eye tracker's OSC messages in the shared block.",
               "gaze-osc-bridge"};
  answerHelpAtOnce(app);
  std::string listenText = "127.0.0.1:9000";
  std::string forwardText;
  app.add_option("--listen", listenText, "[HOST:]PORT to receive OSC on (default 127.0.0.1:9000)");
  app.add_option("--forward", forwardText,
                 "HOST:PORT to repeat every packet to, unchanged, for another OSC application");
  // The ranges are in the texts: CLI11 would show them as "FLOAT:FLOAT in [0 - 1]".
  app.add_option("--closed-threshold", options.closedThreshold,
                 "EyesClosedAmount (0 to 1) at or above which there is no sample (default 0.8)")
      ->check(CLI::Range(0.0f, 1.0f).description(""))
      ->check(finiteNumber())
      ->type_name("NUMBER");
  app.add_option("--timeout", options.timeoutSeconds,
                 "seconds (0.001 to 3600) without any packet before there is no sample "
                 "(default 5; 30 s without an eye value also ends it)")
      ->check(CLI::Range(0.001, 3600.0).description(""))
      ->check(finiteNumber())
      ->type_name("SECONDS");
  app.add_flag("--replace", options.replace,
               "take over a shared block of that name that a stopped producer left behind");
  app.add_flag("--quiet", options.quiet, "no status lines");

  const CommandLineOutcome outcome = readCommandLine(app, args);
  if (outcome.status == CommandLineStatus::kHelp) {
    parsed.status = BridgeParseStatus::kHelp;
    parsed.text = app.help();
    return parsed;
  }
  if (outcome.status == CommandLineStatus::kError) {
    parsed.status = BridgeParseStatus::kError;
    parsed.text = outcome.error;
    return parsed;
  }
  const std::optional<HostPort> listen = parseHostPort(listenText, "127.0.0.1");
  if (!listen) {
    parsed.status = BridgeParseStatus::kError;
    parsed.text = "--listen takes [HOST:]PORT, PORT 1 to 65535: " + listenText;
    return parsed;
  }
  options.listen = *listen;
  if (app.count("--forward") > 0) {
    options.forward = parseHostPort(forwardText, "127.0.0.1");
    if (!options.forward || forwardText.find(':') == std::string::npos) {
      parsed.status = BridgeParseStatus::kError;
      parsed.text = "--forward takes HOST:PORT, PORT 1 to 65535: " + forwardText;
      return parsed;
    }
  }
  return parsed;
}
