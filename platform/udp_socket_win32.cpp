// UDP on Windows: Winsock, started once per process; a receiver that does not stop on the port
// unreachable reports its own sends bring back.
// Lean <windows.h> first: it then leaves the old winsock.h out, so winsock2.h may follow.
#include "windows_lean.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "error_text.h"
#include "udp_socket.h"

namespace platform {

namespace {

// Winsock's switch for "report ICMP port unreachable on the next receive", which would end a
// receive whenever a forward target is not listening.
#ifndef SIO_UDP_CONNRESET
constexpr DWORD SIO_UDP_CONNRESET = IOC_IN | IOC_VENDOR | 12;
#endif

bool startWinsock(std::string& errorText) {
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

SOCKET raw(const UdpSocket& socket) { return static_cast<SOCKET>(socket.handle); }

}  // namespace

bool resolveUdpAddress(const std::string& host, std::uint16_t port, UdpAddress& address,
                       std::string& errorText, const UdpAddress* sameFamilyAs) {
  if (!startWinsock(errorText)) {
    return false;
  }
  addrinfo hints{};
  hints.ai_family = sameFamilyAs != nullptr
                        ? reinterpret_cast<const sockaddr*>(sameFamilyAs->bytes)->sa_family
                        : AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (error != 0 || found == nullptr) {
    setSystemErrorText(errorText, nullptr, static_cast<DWORD>(error));
    return false;
  }
  const bool fits = found->ai_addrlen <= sizeof address.bytes;
  if (fits) {
    std::memcpy(address.bytes, found->ai_addr, found->ai_addrlen);
    address.length = static_cast<std::uint32_t>(found->ai_addrlen);
  } else {
    errorText = "address too long";
  }
  freeaddrinfo(found);
  return fits;
}

bool sameUdpAddress(const UdpAddress& a, const UdpAddress& b) {
  return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

std::string formatUdpAddress(const UdpAddress& address) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  const auto* addr = reinterpret_cast<const sockaddr*>(address.bytes);
  if (getnameinfo(addr, static_cast<socklen_t>(address.length), host, sizeof host, service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return addr->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + service
                                     : std::string(host) + ":" + service;
}

UdpBindResult openUdpReceiver(const UdpAddress& address, UdpSocket& socket,
                              std::string& errorText) {
  if (!startWinsock(errorText)) {
    return UdpBindResult::kFailed;
  }
  const auto* addr = reinterpret_cast<const sockaddr*>(address.bytes);
  const SOCKET s = ::socket(addr->sa_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    setSystemErrorText(errorText, nullptr, static_cast<DWORD>(WSAGetLastError()));
    return UdpBindResult::kFailed;
  }
  // Without this another program could bind the same port with SO_REUSEADDR and take our packets.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  if (bind(s, addr, static_cast<int>(address.length)) != 0) {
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
  socket.handle = static_cast<std::intptr_t>(s);
  return UdpBindResult::kBound;
}

long receiveUdpDatagram(const UdpSocket& socket, void* buffer, std::size_t capacity, int timeoutMs,
                        bool& truncated) {
  truncated = false;
  WSAPOLLFD waitFor{raw(socket), POLLRDNORM, 0};
  const int ready = WSAPoll(&waitFor, 1, timeoutMs);
  if (ready <= 0) {
    return ready == 0 ? 0 : -1;
  }
  const int received = recv(raw(socket), static_cast<char*>(buffer), static_cast<int>(capacity), 0);
  if (received == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    if (error == WSAEMSGSIZE) {
      truncated = true;
      return static_cast<long>(capacity);
    }
    return error == WSAECONNRESET || error == WSAEWOULDBLOCK ? 0 : -1;
  }
  return received;
}

bool sendUdpDatagram(const UdpSocket& socket, const UdpAddress& to, const void* data,
                     std::size_t size) {
  return sendto(raw(socket), static_cast<const char*>(data), static_cast<int>(size), 0,
                reinterpret_cast<const sockaddr*>(to.bytes), static_cast<int>(to.length)) >= 0;
}

std::uint16_t udpLocalPort(const UdpSocket& socket) {
  sockaddr_storage local{};
  int length = sizeof local;
  if (getsockname(raw(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return 0;
  }
  if (local.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
  }
  if (local.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
  }
  return 0;
}

void closeUdpSocket(UdpSocket& socket) {
  if (socket.handle != -1) {
    closesocket(raw(socket));
    socket.handle = -1;
  }
}

}  // namespace platform
