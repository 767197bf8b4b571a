// The half of UDP that is the same on every OS: resolving, formatting and comparing addresses,
// the local address, sending, and the wake-up socket.
#include <cstring>

#include "platform/socket_api.h"
#include "platform/udp_socket.h"

namespace platform {

namespace {

// The casts in v4 and v6 rely on the alignas(8) of UdpAddress::bytes and on the caller having
// checked sa_family first; neither checks it.
const sockaddr_in& v4(const UdpAddress& a) {
  return *reinterpret_cast<const sockaddr_in*>(a.bytes);
}
const sockaddr_in6& v6(const UdpAddress& a) {
  return *reinterpret_cast<const sockaddr_in6*>(a.bytes);
}

// True for ::ffff:a.b.c.d, the form in which an IPv6 socket shows an IPv4 peer.
bool isV4Mapped(const in6_addr& address) {
  static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(&address, kPrefix, sizeof kPrefix) == 0;
}

// The host part as 4 bytes (IPv4, mapped ones too) or 16 (IPv6); empty for another family.
struct Host {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
};

Host hostOf(const UdpAddress& a) {
  const auto family = rawAddress(a)->sa_family;
  if (family == AF_INET) {
    return {reinterpret_cast<const unsigned char*>(&v4(a).sin_addr), 4};
  }
  if (family == AF_INET6) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v6(a).sin6_addr);
    return isV4Mapped(v6(a).sin6_addr) ? Host{bytes + 12, 4} : Host{bytes, 16};
  }
  return {};
}

// True for size 0 as well, so callers check the size first.
bool allZero(const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

// `address` is written only on success. The family of `sameFamilyAs` is read before that, so both
// may be the same object.
bool resolveUdpAddress(const std::string& host, std::uint16_t port, UdpAddress& address,
                       std::string& errorText, const UdpAddress* sameFamilyAs) {
  if (!startSockets(errorText)) {
    return false;
  }
  addrinfo hints{};
  hints.ai_family = sameFamilyAs != nullptr ? rawAddress(*sameFamilyAs)->sa_family : AF_UNSPEC;
  // Without a socket type the resolver may list each address once per type; AI_NUMERICSERV spares
  // a lookup of service names, as the port is already a number.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (error != 0 || found == nullptr) {
    errorText = resolverErrorText(error);
    return false;
  }
  const bool fits = found->ai_addrlen <= sizeof address.bytes;
  if (fits) {
    // Cleared first, so that no bytes of a longer earlier address stay behind a shorter new one.
    address = UdpAddress{};
    std::memcpy(address.bytes, found->ai_addr, found->ai_addrlen);
    address.length = static_cast<std::uint32_t>(found->ai_addrlen);
  } else {
    errorText = "address too long";
  }
  freeaddrinfo(found);
  return fits;
}

// The size check comes before memcmp: it keeps an unset address, whose Host has no bytes, from
// equalling anything, itself included.
bool sameUdpAddress(const UdpAddress& a, const UdpAddress& b) {
  const Host hostA = hostOf(a);
  const Host hostB = hostOf(b);
  return hostA.size != 0 && hostA.size == hostB.size && udpAddressPort(a) == udpAddressPort(b) &&
         std::memcmp(hostA.bytes, hostB.bytes, hostA.size) == 0;
}

std::string formatUdpAddress(const UdpAddress& address) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  if (getnameinfo(rawAddress(address), static_cast<SocketLength>(address.length), host, sizeof host,
                  service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  // The brackets keep the port's colon apart from those of the host. The family decides, so a
  // mapped IPv4 address gets them too.
  return rawAddress(address)->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + service
                                                    : std::string(host) + ":" + service;
}

// Ports lie in network byte order in the address and in host order everywhere outside it; 0 stands
// for a family that is neither IPv4 nor IPv6.
std::uint16_t udpAddressPort(const UdpAddress& address) {
  switch (rawAddress(address)->sa_family) {
    case AF_INET:
      return ntohs(v4(address).sin_port);
    case AF_INET6:
      return ntohs(v6(address).sin6_port);
    default:
      return 0;
  }
}

void setUdpAddressPort(UdpAddress& address, std::uint16_t port) {
  if (rawAddress(address)->sa_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(address.bytes)->sin_port = htons(port);
  } else if (rawAddress(address)->sa_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(address.bytes)->sin6_port = htons(port);
  }
}

bool isWildcardUdpAddress(const UdpAddress& address) {
  const Host host = hostOf(address);
  return host.size != 0 && allZero(host.bytes, host.size);
}

bool isLoopbackUdpAddress(const UdpAddress& address) {
  const Host host = hostOf(address);
  if (host.size == 4) {
    return host.bytes[0] == 127;
  }
  return host.size == 16 && allZero(host.bytes, 15) && host.bytes[15] == 1;
}

// Copying `like` keeps its port, length and family; only the host is replaced. A mapped IPv4
// address is of the IPv6 family and so becomes ::1.
UdpAddress loopbackUdpAddress(const UdpAddress& like) {
  UdpAddress loopback = like;
  if (rawAddress(like)->sa_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(loopback.bytes)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else if (rawAddress(like)->sa_family == AF_INET6) {
    auto& v6Loopback = *reinterpret_cast<sockaddr_in6*>(loopback.bytes);
    v6Loopback.sin6_addr = in6addr_loopback;
    // A scope copied from a link-local address names an interface and has no place in ::1.
    v6Loopback.sin6_scope_id = 0;
  }
  return loopback;
}

bool isThisMachineUdpAddress(const UdpAddress& address) {
  if (isWildcardUdpAddress(address) || isLoopbackUdpAddress(address)) {
    return true;
  }
  // The route to one of our own addresses starts at that very address.
  UdpAddress source;
  if (!udpSourceAddressFor(address, source)) {
    return false;
  }
  setUdpAddressPort(source, udpAddressPort(address));
  return sameUdpAddress(source, address);
}

bool udpLocalAddress(const UdpSocket& socket, UdpAddress& address) {
  sockaddr_storage local{};
  // In: the room in `local`; out: the address's real length, which is checked before the copy.
  SocketLength length = sizeof local;
  if (getsockname(nativeSocket(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      static_cast<std::size_t>(length) > sizeof address.bytes) {
    return false;
  }
  address = UdpAddress{};
  std::memcpy(address.bytes, &local, static_cast<std::size_t>(length));
  address.length = static_cast<std::uint32_t>(length);
  return true;
}

std::uint16_t udpLocalPort(const UdpSocket& socket) {
  UdpAddress local;
  return udpLocalAddress(socket, local) ? udpAddressPort(local) : 0;
}

bool sendUdpDatagram(const UdpSocket& socket, const UdpAddress& to, const void* data,
                     std::size_t size) {
  // A datagram of 0 bytes returns 0 and counts as sent. `size` must fit an int.
  return sendto(nativeSocket(socket), static_cast<const char*>(data), static_cast<int>(size), 0,
                rawAddress(to), static_cast<SocketLength>(to.length)) >= 0;
}

// Port 0 lets the OS pick a free port, so the address to send to is known only after the bind and
// is read back from the socket. The waker then sends to itself.
bool openUdpWaker(UdpWaker& waker, std::string& errorText) {
  UdpAddress loopback;
  if (!resolveUdpAddress("127.0.0.1", 0, loopback, errorText) ||
      openUdpReceiver(loopback, waker.socket, errorText) != UdpBindResult::kBound) {
    return false;
  }
  if (!udpLocalAddress(waker.socket, waker.address)) {
    errorText = "cannot read the wake-up socket's address";
    closeUdpSocket(waker.socket);
    return false;
  }
  return true;
}

void wakeUdpWait(const UdpWaker& waker) {
  // One byte, not none: the loop in waitForUdpDatagram stops at a receive of 0, so an empty
  // datagram would look like an empty queue.
  const char byte = 0;
  sendUdpDatagram(waker.socket, waker.address, &byte, 1);
}

void closeUdpWaker(UdpWaker& waker) { closeUdpSocket(waker.socket); }

UdpWaitResult waitForUdpDatagram(const UdpSocket& socket, const UdpWaker* waker, int timeoutMs) {
  const UdpWaitResult result =
      pollUdpSockets(socket, waker != nullptr ? &waker->socket : nullptr, timeoutMs);
  if (result == UdpWaitResult::kWoken && waker != nullptr) {
    unsigned char byte = 0;
    // Takes every queued wake-up, so three wakes before a wait end one wait, not three. The socket
    // must be non-blocking, or the last receive would hang. After kReady nothing is taken, and a
    // pending wake-up ends a later wait.
    while (receiveUdpDatagram(waker->socket, &byte, 1) > 0) {
    }
  }
  return result;
}

}  // namespace platform
