// UDP on Windows: Winsock, started once per process; socket, bind, connect for a route, WSAPoll,
// recvfrom and closesocket. A receiver does not stop on the port-unreachable reports its own
// sends bring back.
#include "platform/error_text.h"
#include "platform/socket_api.h"
#include "platform/udp_socket.h"

namespace platform {

namespace {

// Winsock's switch for "report ICMP port unreachable on the next receive", which would end a
// receive whenever a forward target is not listening.
#ifndef SIO_UDP_CONNRESET
constexpr DWORD SIO_UDP_CONNRESET = IOC_IN | IOC_VENDOR | 12;
#endif

SOCKET raw(const UdpSocket& socket) { return static_cast<SOCKET>(socket.handle); }

}  // namespace

bool startSockets(std::string& errorText) {
  static const int started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) {
    setSystemErrorText(errorText, nullptr, static_cast<DWORD>(started));
    return false;
  }
  return true;
}

std::string resolverErrorText(int error) {
  std::string text;
  setSystemErrorText(text, nullptr, static_cast<DWORD>(error));
  return text;
}

UdpBindResult openUdpReceiver(const UdpAddress& address, UdpSocket& socket,
                              std::string& errorText) {
  if (!startSockets(errorText)) {
    return UdpBindResult::kFailed;
  }
  const SOCKET s = ::socket(rawAddress(address)->sa_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    setSystemErrorText(errorText, nullptr, static_cast<DWORD>(WSAGetLastError()));
    return UdpBindResult::kFailed;
  }
  // Without this another program could bind the same port with SO_REUSEADDR and take our packets.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  if (bind(s, rawAddress(address), static_cast<int>(address.length)) != 0) {
    const int error = WSAGetLastError();
    closesocket(s);
    setSystemErrorText(errorText, nullptr, static_cast<DWORD>(error));
    return error == WSAEADDRINUSE || error == WSAEACCES ? UdpBindResult::kAddressInUse
                                                        : UdpBindResult::kFailed;
  }
  BOOL reportReset = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr,
           nullptr);
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  socket.handle = static_cast<std::intptr_t>(s);
  return UdpBindResult::kBound;
}

bool udpSourceAddressFor(const UdpAddress& to, UdpAddress& source) {
  std::string errorText;
  if (!startSockets(errorText)) {
    return false;
  }
  const SOCKET s = ::socket(rawAddress(to)->sa_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    return false;
  }
  const UdpSocket probe{static_cast<std::intptr_t>(s)};
  // A UDP connect only picks the route; nothing is sent.
  const bool found = connect(s, rawAddress(to), static_cast<int>(to.length)) == 0 &&
                     udpLocalAddress(probe, source);
  closesocket(s);
  return found;
}

UdpWaitResult pollUdpSockets(const UdpSocket& socket, const UdpSocket* waker, int timeoutMs) {
  WSAPOLLFD waitFor[2] = {{raw(socket), POLLRDNORM, 0},
                          {waker != nullptr ? raw(*waker) : INVALID_SOCKET, POLLRDNORM, 0}};
  const int ready = WSAPoll(waitFor, waker != nullptr ? 2 : 1, timeoutMs < 0 ? -1 : timeoutMs);
  if (ready < 0) {
    return UdpWaitResult::kFailed;
  }
  if (ready == 0) {
    return UdpWaitResult::kTimedOut;
  }
  if ((waitFor[0].revents & POLLNVAL) != 0) {
    return UdpWaitResult::kFailed;
  }
  return (waitFor[0].revents & (POLLRDNORM | POLLERR | POLLHUP)) != 0 ? UdpWaitResult::kReady
                                                                      : UdpWaitResult::kWoken;
}

long receiveUdpDatagram(const UdpSocket& socket, void* buffer, std::size_t capacity,
                        UdpAddress* from) {
  int senderLength = from != nullptr ? static_cast<int>(sizeof from->bytes) : 0;
  const int received =
      recvfrom(raw(socket), static_cast<char*>(buffer), static_cast<int>(capacity), 0,
               from != nullptr ? reinterpret_cast<sockaddr*>(from->bytes) : nullptr,
               from != nullptr ? &senderLength : nullptr);
  if (received == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    return error == WSAECONNRESET || error == WSAEWOULDBLOCK ? 0 : -1;
  }
  if (from != nullptr) {
    from->length = static_cast<std::uint32_t>(senderLength);
  }
  return received;
}

void closeUdpSocket(UdpSocket& socket) {
  if (socket.handle != -1) {
    closesocket(raw(socket));
    socket.handle = -1;
  }
}

}  // namespace platform
