// UDP for the command-line tools: resolve a host and port, wait for datagrams on a bound socket
// until a deadline or a wake-up, receive them with their sender, and send datagrams from it. The
// product itself uses no network.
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

// Whether the two name the same host and port; an IPv4 address mapped into IPv6 is the IPv4 one.
bool sameUdpAddress(const UdpAddress& a, const UdpAddress& b);

// "host:port" with the numeric host ("[v6]:port" for IPv6).
std::string formatUdpAddress(const UdpAddress& address);

std::uint16_t udpAddressPort(const UdpAddress& address);
void setUdpAddressPort(UdpAddress& address, std::uint16_t port);

// 0.0.0.0 or :: (every address of the machine), and 127.0.0.0/8 or ::1 (mapped ones too).
bool isWildcardUdpAddress(const UdpAddress& address);
bool isLoopbackUdpAddress(const UdpAddress& address);

// 127.0.0.1 or ::1, in the family and with the port of `like`.
UdpAddress loopbackUdpAddress(const UdpAddress& like);

// The address this machine sends from towards `to` (the route's own end; its port 0), found by
// asking the OS for a route without sending anything. False when there is no route.
bool udpSourceAddressFor(const UdpAddress& to, UdpAddress& source);

// Whether a datagram sent to `address` stays on this machine: the wildcard, a loopback address,
// or an address of one of its own interfaces.
bool isThisMachineUdpAddress(const UdpAddress& address);

enum class UdpBindResult { kBound, kAddressInUse, kFailed };

// Opens a non-blocking socket bound to `address`, without sharing the port with another receiver.
UdpBindResult openUdpReceiver(const UdpAddress& address, UdpSocket& socket, std::string& errorText);

// The address the socket is bound to, with the port the OS picked for port 0.
bool udpLocalAddress(const UdpSocket& socket, UdpAddress& address);

// The port the socket is bound to; 0 when unknown.
std::uint16_t udpLocalPort(const UdpSocket& socket);

// A wake-up for a wait from a signal handler or another thread: a socket of its own on loopback
// that wakeUdpWait sends an empty datagram to.
struct UdpWaker {
  UdpSocket socket;
  UdpAddress address;
};
bool openUdpWaker(UdpWaker& waker, std::string& errorText);
// One sendto: safe in a signal handler and from any thread.
void wakeUdpWait(const UdpWaker& waker);
void closeUdpWaker(UdpWaker& waker);

enum class UdpWaitResult { kReady, kWoken, kTimedOut, kFailed };

// Waits until a datagram is there to receive on `socket` (kReady), `waker` was woken (kWoken, its
// wake-ups taken), `timeoutMs` passed (kTimedOut; -1 waits without end), a signal came (kWoken),
// or the socket failed (kFailed). One system call unless woken.
UdpWaitResult waitForUdpDatagram(const UdpSocket& socket, const UdpWaker* waker, int timeoutMs);

// Receives one waiting datagram without blocking. Returns its size, with its sender in `from`
// when not null; 0 when none was waiting (or the OS reported a send's unreachable target); -1 on
// an error. `capacity` must hold the largest datagram (65536 bytes), so none is cut.
long receiveUdpDatagram(const UdpSocket& socket, void* buffer, std::size_t capacity,
                        UdpAddress* from = nullptr);

// Sends `size` bytes to `to` from `socket`; false when the OS refused.
bool sendUdpDatagram(const UdpSocket& socket, const UdpAddress& to, const void* data,
                     std::size_t size);

void closeUdpSocket(UdpSocket& socket);

}  // namespace platform
