// The bridge's options, read with CLI11 and the tools' shared checks.
#include "tools/osc-bridge/bridge_options.h"

#include <CLI/CLI.hpp>

#include "tools/common/bridge_launch.h"
#include "tools/common/command_line.h"

// Splits at the last colon and range-checks the port. "9100" gives `defaultHost` and 9100,
// "[::1]:9100" gives host "::1" and 9100; anything that does not fit gives nothing, never a
// half-filled result.
std::optional<HostPort> parseHostPort(const std::string& text, const std::string& defaultHost) {
  HostPort result{defaultHost, 0};
  std::string portText = text;
  // The last colon, since a bracketed IPv6 host has colons of its own before the one that sets off
  // the port.
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    result.host = text.substr(0, colon);
    portText = text.substr(colon + 1);
    if (result.host.size() >= 2 && result.host.front() == '[' && result.host.back() == ']') {
      // The brackets only mark where the host ends, so the stored host goes without them.
      result.host = result.host.substr(1, result.host.size() - 2);
    } else if (result.host.find(':') != std::string::npos) {
      return std::nullopt;  // a bare IPv6 address: the port cannot be told apart
    }
    // ":9000" and "[]:9000" end here: `defaultHost` stands in only when there is no colon at all.
    if (result.host.empty()) {
      return std::nullopt;
    }
  }
  // Wider than a port, so that the range is checked before the cast below; 70000 cast at once
  // would become 4464.
  std::uint64_t port = 0;
  if (!parseDecimal(portText, port) || port == 0 || port > 65535) {
    return std::nullopt;
  }
  result.port = static_cast<std::uint16_t>(port);
  return result;
}

// Every call starts from the defaults in BridgeOptions, so main can parse a second time with the
// saved options put in front. CLI11 writes into `parsed.options` through references, while the two
// address options are kept as text and converted after the read.
ParsedCommandLine<BridgeOptions> parseBridgeArgs(const std::vector<std::string>& args) {
  ParsedCommandLine<BridgeOptions> parsed;
  BridgeOptions& options = parsed.options;
  CLI::App app{"Publishes the gaze from an eye tracker's OSC messages in the shared block.",
               "gaze-osc-bridge"};
  prepareCommandLine(app, {{kExitOk, "stopped as asked"},
                           {kExitFailed,
                            "the port is taken, the block cannot be made, or the correction "
                            "file is not one"},
                           {kExitUsage, "bad arguments"}});
  // This text overwrites `options.listen` even when --listen is absent, so it has to agree with
  // the default in BridgeOptions.
  std::string listenText = "127.0.0.1:9000";
  std::vector<std::string> forwardTexts;
  app.add_option("--listen", listenText, "where to receive OSC (default 127.0.0.1:9000)")
      ->type_name("[HOST:]PORT");
  // One value for each --forward, and repeated ones add up in the order given.
  app.add_option("--forward", forwardTexts,
                 "where to repeat every packet, unchanged, for another OSC application; may be "
                 "given again for more of them")
      ->type_name("HOST:PORT")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  addDecimalOption(
      app, "--closed-threshold", [&options](double v) { options.closedThreshold = float(v); },
      {0.0, 1.0, true},
      "EyesClosedAmount (0 to 1) at or above which there is no sample (default 0.8)");
  addDecimalOption(
      app, "--timeout", [&options](double v) { options.timeoutSeconds = v; }, {0.001, 3600.0, true},
      "seconds (0.001 to 3600) without any packet before there is no sample "
      "(default 5; 30 s without an eye value also ends it)")
      ->type_name("SECONDS");
  app.add_flag("--replace", options.replace,
               "take over a shared block of that name that a stopped producer left behind");
  app.add_flag("--quiet", options.quiet, "no status lines");
  app.add_flag(kBridgeWithRuntimeOption, options.withRuntime,
               "as the VR runtime starts it (gaze-overlay-register --with-bridge): also take the "
               "options saved beside the program, and end when the runtime quits");
  app.add_option("--log", options.logPath,
                 "the log of the run's lines (default gaze-osc-bridge.log in the user's state "
                 "folder, or in $GAZE_OVERLAY_LOG_DIR); none: no log")
      ->type_name("FILE|none");
  app.add_option("--correction", options.correctionPath,
                 "apply the wearer's correction in FILE (gaze-validate --fit) to every sample; a "
                 "changed file is taken within a second")
      ->check([](const std::string& path) {
        // An empty path means no correction to runBridge, so an empty argument would otherwise
        // drop the correction without a word.
        return path.empty() ? std::string("needs a file name") : std::string();
      })
      ->type_name("FILE");

  // When the read settles the outcome, the address texts are left unparsed.
  if (!takeOutcome(readCommandLine(app, args), parsed)) {
    return parsed;
  }
  const std::optional<HostPort> listen = parseHostPort(listenText, "127.0.0.1");
  if (!listen) {
    return refuseLine(parsed, "--listen takes [HOST:]PORT, PORT 1 to 65535: " + listenText);
  }
  options.listen = *listen;
  for (const std::string& forwardText : forwardTexts) {
    const std::optional<HostPort> forward = parseHostPort(forwardText, "127.0.0.1");
    if (!forward || forwardText.find(':') == std::string::npos) {
      return refuseLine(parsed, "--forward takes HOST:PORT, PORT 1 to 65535: " + forwardText);
    }
    options.forward.push_back(*forward);
  }
  return parsed;
}
