// Where the bridge's forwarded packets may go and where they come back from: a target that reaches
// the bridge's own socket would send every packet round for ever.
#pragma once

#include "platform/udp_socket.h"

// Whether a datagram sent to `forward` may arrive at a socket bound to `listen`: on the same port,
// the same address, the wildcard as the target, or a listener on the wildcard and a target on
// this machine (loopback, or one of its own addresses).
bool forwardReachesListener(const platform::UdpAddress& listen,
                            const platform::UdpAddress& forward);

// The sender address the bridge's own forwarded packets carry (the socket's bound address, or for
// a wildcard listener the route's own end towards `forward`), so that one that comes back anyway
// is not forwarded again.
platform::UdpAddress forwardedPacketSender(const platform::UdpAddress& bound,
                                           const platform::UdpAddress& forward);
