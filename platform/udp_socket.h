// UDP for the command-line tools: resolve a host and port, receive datagrams on a bound socket
// with a bounded wait, and send datagrams from it. The product itself uses no network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A resolved socket address (IPv4 or IPv6), as the OS lays it out.
struct UdpAddress {
  alignas(8) unsigned char bytes[128] = {};
  std::uint32_t length = 0;
};

// A socket; `handle` is the OS's (an fd, or a SOCKET widened).
struct UdpSocket {
  std::intptr_t handle = -1;
};

// Resolves `host` (a name or a numeric address) and `port` to the first UDP address the OS
// gives; false with the reason in `errorText` when there is none. With `sameFamilyAs`, only an
// address of that one's family (IPv4 or IPv6) counts: a socket sends only to its own family, and
// "localhost" may come first as either.
bool resolveUdpAddress(const std::string& host, std::uint16_t port, UdpAddress& address,
                       std::string& errorText, const UdpAddress* sameFamilyAs = nullptr);

// Whether the two are the same address and port.
bool sameUdpAddress(const UdpAddress& a, const UdpAddress& b);

// "host:port" with the numeric host ("[v6]:port" for IPv6).
std::string formatUdpAddress(const UdpAddress& address);

enum class UdpBindResult { kBound, kAddressInUse, kFailed };

// Opens a socket bound to `address`, without sharing the port with another receiver.
UdpBindResult openUdpReceiver(const UdpAddress& address, UdpSocket& socket, std::string& errorText);

// Waits up to `timeoutMs` for one datagram. Returns its size (up to `capacity`; a longer one is cut
// and reported in `truncated`), 0 when none came or the wait was interrupted, -1 on an error.
long receiveUdpDatagram(const UdpSocket& socket, void* buffer, std::size_t capacity, int timeoutMs,
                        bool& truncated);

// Sends `size` bytes to `to` from `socket`; false when the OS refused.
bool sendUdpDatagram(const UdpSocket& socket, const UdpAddress& to, const void* data,
                     std::size_t size);

// The port the socket is bound to (the one the OS picked for port 0); 0 when unknown.
std::uint16_t udpLocalPort(const UdpSocket& socket);

void closeUdpSocket(UdpSocket& socket);

}  // namespace platform
