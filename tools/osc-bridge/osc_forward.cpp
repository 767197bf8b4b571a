// The self-forward checks, on addresses only, so the table of cases is tested without sockets.
#include "tools/osc-bridge/osc_forward.h"

bool forwardReachesListener(const platform::UdpAddress& listen,
                            const platform::UdpAddress& forward) {
  if (platform::udpAddressPort(listen) != platform::udpAddressPort(forward)) {
    return false;
  }
  // "Every address" as a target means this machine (on Linux its loopback).
  return platform::sameUdpAddress(listen, forward) || platform::isWildcardUdpAddress(forward) ||
         (platform::isWildcardUdpAddress(listen) && platform::isThisMachineUdpAddress(forward));
}

platform::UdpAddress forwardedPacketSender(const platform::UdpAddress& bound,
                                           const platform::UdpAddress& forward) {
  platform::UdpAddress sender = bound;
  if (platform::isWildcardUdpAddress(bound) && platform::udpSourceAddressFor(forward, sender)) {
    platform::setUdpAddressPort(sender, platform::udpAddressPort(bound));
  }
  return sender;
}
