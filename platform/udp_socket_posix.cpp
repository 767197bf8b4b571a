// UDP on POSIX systems: getaddrinfo, bind, poll and recv, sendto.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "error_text.h"
#include "udp_socket.h"

namespace platform {

bool resolveUdpAddress(const std::string& host, std::uint16_t port, UdpAddress& address,
                       std::string& errorText, const UdpAddress* sameFamilyAs) {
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
    errorText = gai_strerror(error);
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
  const auto* raw = reinterpret_cast<const sockaddr*>(address.bytes);
  if (getnameinfo(raw, address.length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return raw->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + service
                                    : std::string(host) + ":" + service;
}

UdpBindResult openUdpReceiver(const UdpAddress& address, UdpSocket& socket,
                              std::string& errorText) {
  const auto* raw = reinterpret_cast<const sockaddr*>(address.bytes);
  const int fd = ::socket(raw->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    setSystemErrorText(errorText, nullptr, errno);
    return UdpBindResult::kFailed;
  }
  if (bind(fd, raw, address.length) != 0) {
    const int error = errno;
    close(fd);
    setSystemErrorText(errorText, nullptr, error);
    return error == EADDRINUSE ? UdpBindResult::kAddressInUse : UdpBindResult::kFailed;
  }
  socket.handle = fd;
  return UdpBindResult::kBound;
}

long receiveUdpDatagram(const UdpSocket& socket, void* buffer, std::size_t capacity, int timeoutMs,
                        bool& truncated) {
  truncated = false;
  pollfd waitFor{static_cast<int>(socket.handle), POLLIN, 0};
  const int ready = poll(&waitFor, 1, timeoutMs);
  if (ready <= 0) {
    return ready == 0 || errno == EINTR ? 0 : -1;
  }
  const ssize_t received =
      recv(static_cast<int>(socket.handle), buffer, capacity, MSG_TRUNC | MSG_DONTWAIT);
  if (received < 0) {
    return errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED ? 0 : -1;
  }
  if (static_cast<std::size_t>(received) > capacity) {
    truncated = true;
    return static_cast<long>(capacity);
  }
  return static_cast<long>(received);
}

bool sendUdpDatagram(const UdpSocket& socket, const UdpAddress& to, const void* data,
                     std::size_t size) {
  return sendto(static_cast<int>(socket.handle), data, size, MSG_DONTWAIT,
                reinterpret_cast<const sockaddr*>(to.bytes), to.length) >= 0;
}

std::uint16_t udpLocalPort(const UdpSocket& socket) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (getsockname(static_cast<int>(socket.handle), reinterpret_cast<sockaddr*>(&local), &length) !=
      0) {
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
  if (socket.handle >= 0) {
    close(static_cast<int>(socket.handle));
    socket.handle = -1;
  }
}

}  // namespace platform
