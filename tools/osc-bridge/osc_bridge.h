// gaze-osc-bridge's run: listen for OSC, forward every packet when asked, publish the gaze block,
// withdraw the sample on a timeout, write a status line every few seconds, and on a stop request
// withdraw the sample and let the block go. At rest it sleeps until the next thing that is due
// (the timeout, the status line), a packet or a stop request.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>

#include "platform/udp_socket.h"
#include "tools/osc-bridge/bridge_options.h"

struct BridgeStreams {
  std::FILE* status = stdout;
  std::FILE* errors = stderr;
};

// What ends a run, and the seams tests drive.
struct BridgeControl {
  const std::atomic<bool>& stopRequested;
  // Woken after stopRequested is set, so that the wait ends at once; without one the run notices
  // the request at its next packet or deadline.
  const platform::UdpWaker* waker = nullptr;
  // Called with the listening socket once it is bound: tests learn its port.
  std::function<void(platform::UdpSocket&)> onListening = {};
  // How a waiting datagram is taken; tests put in one that fails as a broken socket does.
  long (*receive)(const platform::UdpSocket& socket, void* buffer, std::size_t capacity,
                  platform::UdpAddress* from) = platform::receiveUdpDatagram;
  // Tests turn the refusal of a forward target that reaches the listener off, to see the guard
  // that keeps a forwarded packet from being forwarded again.
  bool refuseForwardToItself = true;
};

// Runs until a stop is requested. Returns the exit code: kExitUsage when the forward target
// reaches the listen address; kExitFailed when the listen address cannot be bound (the
// port-taken line says what to do), another bridge runs, the block cannot be made or is cut by
// another process, or the socket fails.
int runBridge(const BridgeOptions& options, const BridgeStreams& streams,
              const BridgeControl& control);
