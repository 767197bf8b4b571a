// The bridge's loop around the packet handler: the socket, the forward, the timeout, the status,
// and a wait that lasts until the next of them is due.
#include "tools/osc-bridge/osc_bridge.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/gaze_block_layout.h"
#include "core/output_lines.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/udp_socket.h"
#include "producer/gaze_block_writer.h"
#include "tools/common/bridge_launch.h"
#include "tools/common/correction_file.h"
#include "tools/osc-bridge/osc_forward.h"
#include "tools/osc-bridge/osc_packet.h"

namespace {

constexpr char kProgram[] = "gaze-osc-bridge";
// The largest UDP payload is 65,507 bytes (IPv4) or 65,527 (IPv6): none is cut.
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

// Ports that OSC programs of a VR setup use, which the advice never names: the social-VR
// application's input and its output (which is also the DIY tracker application's command port),
// a camera application and its hub module, a streaming driver's custom mode, and the two of a
// streaming application. Listening on the social-VR application's output would loop its own
// packets back into its input.
constexpr std::uint16_t kKnownOscPorts[] = {9000, 9001, 8888, 8889, 9015, 9942, 41463};
// The bridge's side port (README), and how many ports after it are tried when it is taken.
constexpr std::uint16_t kSidePort = 9100;
constexpr int kSidePortsTried = 16;

bool knownOscPort(std::uint16_t port) {
  return std::find(std::begin(kKnownOscPorts), std::end(kKnownOscPorts), port) !=
         std::end(kKnownOscPorts);
}

// The side port on the taken address's host, or the first free one after it; free a moment ago
// (bound and let go). Nothing when none of them is free.
std::optional<platform::UdpAddress> freeSidePort(const platform::UdpAddress& taken) {
  for (int i = 0; i < kSidePortsTried; ++i) {
    const auto port = static_cast<std::uint16_t>(kSidePort + i);
    if (port == platform::udpAddressPort(taken) || knownOscPort(port)) {
      continue;
    }
    platform::UdpAddress side = taken;
    platform::setUdpAddressPort(side, port);
    platform::UdpSocket probe;
    std::string errorText;
    if (platform::openUdpReceiver(side, probe, errorText) == platform::UdpBindResult::kBound) {
      platform::closeUdpSocket(probe);
      return side;
    }
  }
  return std::nullopt;
}

// What to do when the port is taken. By a bridge that runs already, there is nothing to share;
// by another receiver (the social-VR application on 9000), the hub sends to the bridge's side
// port, where the bridge listens and passes every packet on to that receiver, which keeps its
// port.
std::string portTakenAdvice(const platform::UdpAddress& taken) {
  const std::string takenText = platform::formatUdpAddress(taken);
  if (platform::instanceLockTaken(kBridgeInstanceLockName)) {
    return "cannot listen on " + takenText +
           ": the port is taken, and another gaze-osc-bridge is running (it holds the bridge's "
           "lock), so that bridge is what holds it and already publishes the gaze it receives; "
           "stop it first to start this one in its place";
  }
  const platform::UdpAddress receiver =
      platform::isWildcardUdpAddress(taken) ? platform::loopbackUdpAddress(taken) : taken;
  std::string text = "cannot listen on " + takenText +
                     ": the port is taken, probably by another OSC receiver (the social-VR "
                     "application, say). Either send to another port and give it to --listen, or "
                     "keep that receiver on its port and let the bridge pass everything on to it: ";
  const std::optional<platform::UdpAddress> side = freeSidePort(taken);
  if (!side) {
    return text + "point the hub's OSC output at a free port P (the bridge's side port " +
           std::to_string(kSidePort) + " and the " + std::to_string(kSidePortsTried - 1) +
           " after it are taken) and start gaze-osc-bridge --listen P --forward " +
           platform::formatUdpAddress(receiver);
  }
  const std::string sideText = platform::formatUdpAddress(*side);
  return text + "point the hub's OSC output at " + sideText +
         " and start gaze-osc-bridge --listen " + sideText + " --forward " +
         platform::formatUdpAddress(receiver);
}

std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A --forward target: where to, the sender address its packets carry should one come back, and
// whether a send to it failed (said once).
struct ForwardTarget {
  platform::UdpAddress address;
  platform::UdpAddress ownSender;
  bool failed = false;
};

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
                "%s refused",
                kProgram, rate(state.counts.packets, mark.counts.packets),
                rate(state.counts.samples, mark.counts.samples), state.lastDirection.x,
                state.lastDirection.y, state.lastDirection.z, state.valid ? 1 : 0,
                counted(state.counts.refused, "packet", "packets").c_str());
  writeLine(stream, line);
  mark = {nowNs, state.counts};
}

// How long to wait from `nowNs` for the next thing that is due: the status line, and the timeout
// and the heartbeat while there is a gaze; -1 (no end) when nothing is.
int waitMsUntilDue(const BridgeState& state, const StatusMark& mark,
                   std::optional<std::int64_t> statusIntervalNs, std::int64_t nowNs) {
  std::optional<std::int64_t> dueNs;
  if (statusIntervalNs) {
    dueNs = mark.atNs + *statusIntervalNs;
  }
  if (const std::optional<std::int64_t> gazeDueNs = gazeTimeoutDueNs(state)) {
    dueNs = dueNs ? std::min(*dueNs, *gazeDueNs) : *gazeDueNs;
  }
  if (!dueNs) {
    return -1;
  }
  // Rounded up, so that the wait ends at or after the moment, never just before it.
  const std::int64_t waitNs = std::max<std::int64_t>(*dueNs - nowNs, 0);
  return static_cast<int>(std::min<std::int64_t>((waitNs + 999'999) / 1'000'000, INT_MAX));
}

}  // namespace

int runBridge(const BridgeOptions& options, const BridgeStreams& streams,
              const BridgeControl& control) {
  CorrectionWatch correction;
  if (!options.correctionPath.empty() &&
      !startCorrectionWatch(correction, options.correctionPath, platform::monotonicNowNs(),
                            streams.errors, kProgram)) {
    return kExitFailed;
  }
  platform::UdpAddress listenAddress;
  if (!resolve(options.listen, listenAddress, streams, "listen")) {
    return kExitFailed;
  }
  std::vector<ForwardTarget> forwards(options.forward.size());
  for (std::size_t i = 0; i < forwards.size(); ++i) {
    // In the listen socket's family, which is the one it sends from.
    if (!resolve(options.forward[i], forwards[i].address, streams, "forward", &listenAddress)) {
      return kExitFailed;
    }
    if (control.refuseForwardToItself &&
        forwardReachesListener(listenAddress, forwards[i].address)) {
      writeError(streams, "--forward " + platform::formatUdpAddress(forwards[i].address) +
                              " reaches the address the bridge listens on (" +
                              platform::formatUdpAddress(listenAddress) +
                              "): every packet would come back to it for ever");
      return kExitUsage;
    }
  }
  platform::UdpSocket socket;
  std::string errorText;
  const platform::UdpBindResult bound = platform::openUdpReceiver(listenAddress, socket, errorText);
  if (bound == platform::UdpBindResult::kAddressInUse) {
    writeError(streams, portTakenAdvice(listenAddress));
    return kExitFailed;
  }
  if (bound != platform::UdpBindResult::kBound) {
    writeError(streams,
               "cannot listen on " + platform::formatUdpAddress(listenAddress) + ": " + errorText);
    return kExitFailed;
  }
  platform::UdpAddress boundAddress = listenAddress;
  platform::udpLocalAddress(socket, boundAddress);  // the port the OS chose for port 0
  const std::string listenText = platform::formatUdpAddress(boundAddress);
  if (control.onListening) {
    control.onListening(socket);
  }

  platform::InstanceLock running;
  const platform::InstanceLockResult locked =
      platform::holdInstanceLock(kBridgeInstanceLockName, running, errorText);
  if (locked != platform::InstanceLockResult::kHeld) {
    writeError(streams, locked == platform::InstanceLockResult::kTakenByAnother
                            ? "another gaze-osc-bridge is running and publishes the shared block; "
                              "stop it first (--replace takes over only a block that a stopped "
                              "producer left behind)"
                            : "cannot tell whether another gaze-osc-bridge runs: " + errorText);
    platform::closeUdpSocket(socket);
    return kExitFailed;
  }
  BridgeState state;
  platform::ProducedBlock block;
  if (!openGazeBlock(block, options.replace, streams.errors, kProgram)) {
    platform::releaseInstanceLock(running);
    platform::closeUdpSocket(socket);
    return kExitFailed;
  }
  state.blockView = block.view;
  startGazeHeartbeat(block.view);
  state.settings.closedThreshold = options.closedThreshold;
  state.settings.timeoutNs = secondsToNs(options.timeoutSeconds);
  if (!platform::isLoopbackUdpAddress(boundAddress)) {
    writeError(streams, "listening on " + listenText +
                            ", which other machines may reach: anyone who can send to that port "
                            "can set the gaze");
  }
  if (!options.quiet) {
    std::string started = std::string(kProgram) + ": listening on " + listenText;
    for (std::size_t i = 0; i < forwards.size(); ++i) {
      started +=
          (i == 0 ? ", forwarding to " : " and ") + platform::formatUdpAddress(forwards[i].address);
    }
    writeLine(streams.status, started + ", publishing to the shared block ", kGazeBlockName);
  }

  const auto packet = std::make_unique<unsigned char[]>(kMaxPacketBytes);
  const std::optional<std::int64_t> statusIntervalNs =
      options.quiet ? std::nullopt
                    : std::optional<std::int64_t>(secondsToNs(options.statusIntervalSeconds));
  for (ForwardTarget& forward : forwards) {
    forward.ownSender = forwardedPacketSender(boundAddress, forward.address);
  }
  StatusMark mark{platform::monotonicNowNs(), {}};
  int exitCode = kExitOk;
  std::int64_t nowNs = mark.atNs;
  while (!control.stopRequested.load()) {
    checkGazeTimeout(state, nowNs);
    if (reportCutGazeBlock(block, streams.errors, kProgram)) {
      exitCode = kExitFailed;
      break;
    }
    if (statusIntervalNs && nowNs - mark.atNs >= *statusIntervalNs) {
      writeStatus(state, mark, nowNs, streams.status);
    }
    const platform::UdpWaitResult waited = platform::waitForUdpDatagram(
        socket, control.waker, waitMsUntilDue(state, mark, statusIntervalNs, nowNs));
    long size = 0;
    platform::UdpAddress sender;
    if (waited == platform::UdpWaitResult::kReady) {
      size = control.receive(socket, packet.get(), kMaxPacketBytes, &sender);
    }
    nowNs = platform::monotonicNowNs();
    if (waited == platform::UdpWaitResult::kFailed || size < 0) {
      // A socket that fails once fails again at once: going on would spin without a word.
      writeError(streams, "cannot receive on " + listenText + ": the socket failed");
      exitCode = kExitFailed;
      break;
    }
    if (size == 0) {
      continue;
    }
    // A packet of our own that came back is not sent round again.
    const bool ownPacket =
        std::any_of(forwards.begin(), forwards.end(), [&sender](const ForwardTarget& forward) {
          return platform::sameUdpAddress(sender, forward.ownSender);
        });
    for (ForwardTarget& forward : forwards) {
      if (!ownPacket &&
          !platform::sendUdpDatagram(socket, forward.address, packet.get(),
                                     static_cast<std::size_t>(size)) &&
          !forward.failed) {
        forward.failed = true;  // said once for each; the receiver may come back later
        writeError(streams, "cannot forward to " + platform::formatUdpAddress(forward.address));
      }
    }
    refreshCorrectionWatch(correction, nowNs, streams.errors, kProgram);
    state.correction = correction.current;
    handleOscPacket(state, packet.get(), static_cast<std::size_t>(size), nowNs);
  }

  closeGazeBlock(block, streams.errors, kProgram);
  platform::releaseInstanceLock(running);
  platform::closeUdpSocket(socket);
  if (!options.quiet) {
    writeLine(streams.status, "gaze-osc-bridge: stopped; the shared block is released");
  }
  return exitCode;
}
