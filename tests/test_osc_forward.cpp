// Forward targets that would bring the bridge's packets back to itself, in every form an address
// can take, and the sender its own forwarded packets carry.
#include <gtest/gtest.h>

#include <string>

#include "platform/udp_socket.h"
#include "tools/osc-bridge/osc_forward.h"

namespace {

platform::UdpAddress resolved(const std::string& host, std::uint16_t port,
                              const platform::UdpAddress* sameFamilyAs = nullptr) {
  platform::UdpAddress address;
  std::string errorText;
  EXPECT_TRUE(platform::resolveUdpAddress(host, port, address, errorText, sameFamilyAs))
      << host << ": " << errorText;
  return address;
}

// An address of this machine's own that is not loopback: the route's own end towards a
// documentation address (nothing is sent). Empty when the machine has no such route.
std::string ownInterfaceAddress() {
  platform::UdpAddress source;
  if (!platform::udpSourceAddressFor(resolved("192.0.2.1", 9), source) ||
      platform::isLoopbackUdpAddress(source)) {
    return "";
  }
  const std::string text = platform::formatUdpAddress(source);
  return text.substr(0, text.rfind(':'));
}

TEST(OscForward, TargetsThatReachTheListener) {
  struct Case {
    const char* listen;
    std::uint16_t listenPort;
    std::string forward;
    std::uint16_t forwardPort;
    bool reaches;
  };
  const std::string own = ownInterfaceAddress();
  const Case cases[] = {
      {"127.0.0.1", 9002, "127.0.0.1", 9002, true},
      {"0.0.0.0", 9002, "127.0.0.1", 9002, true},
      {"0.0.0.0", 9002, "127.0.0.5", 9002, true},  // all of 127/8 is loopback
      {"0.0.0.0", 9002, "0.0.0.0", 9002, true},
      {"127.0.0.1", 9002, "0.0.0.0", 9002, true},
      {"::", 9002, "::1", 9002, true},
      {"::", 9002, "::ffff:127.0.0.1", 9002, true},
      {"::ffff:127.0.0.1", 9002, "::ffff:127.0.0.1", 9002, true},
      {"::", 9002, "::", 9002, true},
      {"0.0.0.0", 9002, own.empty() ? "127.0.0.1" : own, 9002, true},
      // Elsewhere: another port, another host, a loopback address the listener is not bound to.
      {"0.0.0.0", 9002, "127.0.0.1", 9003, false},
      {"127.0.0.1", 9002, "127.0.0.1", 9000, false},
      {"0.0.0.0", 9002, "192.0.2.1", 9002, false},
      {"127.0.0.1", 9002, "127.0.0.2", 9002, false},
      {"::1", 9002, "::2", 9002, false},
      {"0.0.0.0", 9002, "0.0.0.0", 9000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + ":" + std::to_string(c.listenPort) + " -> " + c.forward +
                 ":" + std::to_string(c.forwardPort));
    const platform::UdpAddress listen = resolved(c.listen, c.listenPort);
    const platform::UdpAddress forward = resolved(c.forward, c.forwardPort, &listen);
    EXPECT_EQ(forwardReachesListener(listen, forward), c.reaches);
  }
}

// The bridge's forwarded packets come from its bound address, or for a wildcard listener from
// the address the route to the target starts at, always with the listening port.
TEST(OscForward, ForwardedPacketsSender) {
  const platform::UdpAddress bound = resolved("127.0.0.1", 9100);
  EXPECT_TRUE(
      platform::sameUdpAddress(forwardedPacketSender(bound, resolved("127.0.0.1", 9000)), bound));
  const platform::UdpAddress sender =
      forwardedPacketSender(resolved("0.0.0.0", 9100), resolved("127.0.0.1", 9000));
  EXPECT_EQ(platform::formatUdpAddress(sender), "127.0.0.1:9100");
}

}  // namespace
