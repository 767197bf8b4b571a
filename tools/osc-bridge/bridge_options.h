// gaze-osc-bridge's command line: what it accepts and the settings it gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/parsed_command_line.h"

// Exit codes of gaze-osc-bridge: the tools' own (kExitFailed: the port is taken, or the block
// cannot be made).

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

struct BridgeOptions {
  HostPort listen{"127.0.0.1", 9000};  // where tracker hubs send by default
  std::vector<HostPort> forward;       // every packet repeated to each, unchanged
  float closedThreshold = 0.8f;
  double timeoutSeconds = 5.0;         // no packet at all: the sender is gone
  bool replace = false;                // take over a block of that name left behind
  bool quiet = false;                  // no status lines
  bool withRuntime = false;            // started by the VR runtime (bridge_launch.h)
  std::string logPath;                 // --log: empty for the default place, "none" for no log
  double statusIntervalSeconds = 5.0;  // not on the command line; tests shorten it
  std::string correctionPath;          // the wearer's correction, applied to every sample
};

// Reads "[HOST:]PORT" (HOST may be "[v6 address]"); without a host, `defaultHost`.
std::optional<HostPort> parseHostPort(const std::string& text, const std::string& defaultHost);

// Reads the arguments that follow the program name.
ParsedCommandLine<BridgeOptions> parseBridgeArgs(const std::vector<std::string>& args);
