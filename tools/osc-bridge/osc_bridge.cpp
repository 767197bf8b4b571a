// The bridge's loop around the packet handler: the socket, the forward, the timeout, the status.
#include "osc_bridge.h"

#include <cinttypes>
#include <cmath>
#include <memory>
#include <string>

#include "clock.h"
#include "gaze_block.h"
#include "gaze_block_writer.h"
#include "osc_packet.h"
#include "output_lines.h"
#include "udp_socket.h"

namespace {

constexpr char kProgram[] = "gaze-osc-bridge";
// The longest wait for a packet, so that stop requests and timeouts are seen this soon.
constexpr int kReceiveWaitMs = 20;
// The largest UDP payload; nothing longer can arrive.
constexpr std::size_t kMaxPacketBytes = 65536;

std::int64_t secondsToNs(double seconds) {
  return static_cast<std::int64_t>(std::llround(seconds * 1e9));
}

void writeError(const BridgeStreams& streams, const std::string& text) {
  writeLine(streams.errors, std::string(kProgram) + ": " + text);
}

bool resolve(const HostPort& where, platform::UdpAddress& address, const BridgeStreams& streams,
             const char* what, const platform::UdpAddress* sameFamilyAs = nullptr) {
  std::string errorText;
  if (platform::resolveUdpAddress(where.host, where.port, address, errorText, sameFamilyAs)) {
    return true;
  }
  writeError(streams, std::string("cannot resolve the ") + what + " address " + where.host + ": " +
                          errorText);
  return false;
}

// Counts at the previous status line, for the rates.
struct StatusMark {
  std::int64_t atNs = 0;
  BridgeCounts counts;
};

void writeStatus(const BridgeState& state, StatusMark& mark, std::int64_t nowNs,
                 std::FILE* stream) {
  const double seconds = static_cast<double>(nowNs - mark.atNs) / 1e9;
  const auto rate = [seconds](std::uint64_t now, std::uint64_t before) {
    return seconds > 0.0 ? static_cast<double>(now - before) / seconds : 0.0;
  };
  char line[256];
  std::snprintf(line, sizeof line,
                "%s: %.1f packets/s, %.1f samples/s, last direction (%.3f, %.3f, %.3f), valid %d, "
                "%" PRIu64 " packets refused",
                kProgram, rate(state.counts.packets, mark.counts.packets),
                rate(state.counts.samples, mark.counts.samples), state.lastDirection.x,
                state.lastDirection.y, state.lastDirection.z, state.valid ? 1 : 0,
                state.counts.refused);
  writeLine(stream, line);
  mark = {nowNs, state.counts};
}

}  // namespace

int runBridge(const BridgeOptions& options, const BridgeStreams& streams,
              const std::atomic<bool>& stopRequested) {
  platform::UdpAddress listenAddress;
  platform::UdpAddress forwardAddress;
  // The forward address in the listen socket's family, which is the one it sends from.
  if (!resolve(options.listen, listenAddress, streams, "listen") ||
      (options.forward &&
       !resolve(*options.forward, forwardAddress, streams, "forward", &listenAddress))) {
    return kBridgeExitFailed;
  }
  if (options.forward && platform::sameUdpAddress(listenAddress, forwardAddress)) {
    writeError(streams, "--forward " + platform::formatUdpAddress(forwardAddress) +
                            " is the address the bridge listens on: every packet would come back "
                            "to it for ever");
    return kBridgeExitUsage;
  }
  platform::UdpSocket socket;
  std::string errorText;
  const platform::UdpBindResult bound = platform::openUdpReceiver(listenAddress, socket, errorText);
  const std::string listenText = platform::formatUdpAddress(listenAddress);
  if (bound == platform::UdpBindResult::kAddressInUse) {
    writeError(streams, "cannot listen on " + listenText +
                            ": the port is taken, probably by another OSC receiver; either give "
                            "--listen another port and send there, or start the bridge first "
                            "with --forward " +
                            listenText +
                            " and move that receiver to another "
                            "port");
    return kBridgeExitFailed;
  }
  if (bound != platform::UdpBindResult::kBound) {
    writeError(streams, "cannot listen on " + listenText + ": " + errorText);
    return kBridgeExitFailed;
  }

  BridgeState state;
  platform::ProducedBlock block;
  if (!openGazeBlock(block, options.replace, streams.errors, kProgram)) {
    platform::closeUdpSocket(socket);
    return kBridgeExitFailed;
  }
  state.blockView = block.view;
  state.settings.closedThreshold = options.closedThreshold;
  state.settings.timeoutNs = secondsToNs(options.timeoutSeconds);
  if (!options.quiet) {
    std::string started = std::string(kProgram) + ": listening on " + listenText;
    if (options.forward) {
      started += ", forwarding to " + platform::formatUdpAddress(forwardAddress);
    }
    writeLine(streams.status, started + ", publishing to the shared block ", kGazeBlockName);
  }

  const auto packet = std::make_unique<unsigned char[]>(kMaxPacketBytes);
  const std::int64_t statusIntervalNs = secondsToNs(options.statusIntervalSeconds);
  StatusMark mark{platform::monotonicNowNs(), {}};
  bool forwardFailed = false;
  int exitCode = kBridgeExitOk;
  while (!stopRequested.load()) {
    bool truncated = false;
    const long size = platform::receiveUdpDatagram(socket, packet.get(), kMaxPacketBytes,
                                                   kReceiveWaitMs, truncated);
    const std::int64_t nowNs = platform::monotonicNowNs();
    if (size < 0) {
      // A socket that fails once fails again at once: going on would spin without a word.
      writeError(streams, "cannot receive on " + listenText + ": the socket failed");
      exitCode = kBridgeExitFailed;
      break;
    }
    if (size > 0) {
      if (options.forward &&
          !platform::sendUdpDatagram(socket, forwardAddress, packet.get(),
                                     static_cast<std::size_t>(size)) &&
          !forwardFailed) {
        forwardFailed = true;  // said once; the receiver may come back later
        writeError(streams, "cannot forward to " + platform::formatUdpAddress(forwardAddress));
      }
      if (truncated) {
        ++state.counts.packets;
        ++state.counts.refused;
      } else {
        handleOscPacket(state, packet.get(), static_cast<std::size_t>(size), nowNs);
      }
    }
    checkGazeTimeout(state, nowNs);
    if (!options.quiet && nowNs - mark.atNs >= statusIntervalNs) {
      writeStatus(state, mark, nowNs, streams.status);
    }
  }

  closeGazeBlock(block, streams.errors, kProgram);
  platform::closeUdpSocket(socket);
  if (!options.quiet) {
    writeLine(streams.status, "gaze-osc-bridge: stopped; the shared block is released");
  }
  return exitCode;
}
