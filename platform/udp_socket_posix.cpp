// UDP on POSIX systems: socket, bind, connect for a route, poll, recvfrom and close.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"
#include "platform/socket_api.h"
#include "platform/udp_socket.h"

namespace platform {

bool startSockets(std::string&) { return true; }

// Resolver codes are not errno values and have their own texts.
std::string resolverErrorText(int error) { return gai_strerror(error); }

// `socket` is set only on success; on failure the descriptor is already closed. Without
// SO_REUSEADDR, a second receiver on the same port gets kAddressInUse.
UdpBindResult openUdpReceiver(const UdpAddress& address, UdpSocket& socket,
                              std::string& errorText) {
  const int fd =
      ::socket(rawAddress(address)->sa_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    setSystemErrorText(errorText, nullptr, errno);
    return UdpBindResult::kFailed;
  }
  if (bind(fd, rawAddress(address), address.length) != 0) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(fd);
    setSystemErrorText(errorText, nullptr, error);
    return error == EADDRINUSE ? UdpBindResult::kAddressInUse : UdpBindResult::kFailed;
  }
  socket.handle = fd;
  return UdpBindResult::kBound;
}

// connect binds the probe to the local address of the chosen route, and udpLocalAddress reads it
// back. UdpSocket does not close itself, so the descriptor is closed here on both outcomes.
bool udpSourceAddressFor(const UdpAddress& to, UdpAddress& source) {
  const int fd = ::socket(rawAddress(to)->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  const UdpSocket probe{fd};
  // A UDP connect only picks the route; nothing is sent.
  const bool found = connect(fd, rawAddress(to), to.length) == 0 && udpLocalAddress(probe, source);
  close(fd);
  return found;
}

UdpWaitResult pollUdpSockets(const UdpSocket& socket, const UdpSocket* waker, int timeoutMs) {
  pollfd waitFor[2] = {{static_cast<int>(socket.handle), POLLIN, 0},
                       {waker != nullptr ? static_cast<int>(waker->handle) : -1, POLLIN, 0}};
  const int ready = poll(waitFor, 2, timeoutMs < 0 ? -1 : timeoutMs);
  if (ready < 0) {
    return errno == EINTR ? UdpWaitResult::kWoken : UdpWaitResult::kFailed;
  }
  if (ready == 0) {
    return UdpWaitResult::kTimedOut;
  }
  // poll counts a descriptor that is not open as ready; taken for a wake-up, it would make a
  // caller's loop spin.
  if ((waitFor[0].revents & POLLNVAL) != 0) {
    return UdpWaitResult::kFailed;
  }
  // `socket` wins when both are ready. POLLERR counts as ready because a receive has to collect
  // the pending error, or each poll would return at once.
  return (waitFor[0].revents & (POLLIN | POLLERR)) != 0 ? UdpWaitResult::kReady
                                                        : UdpWaitResult::kWoken;
}

long receiveUdpDatagram(const UdpSocket& socket, void* buffer, std::size_t capacity,
                        UdpAddress* from) {
  // In: the room for the sender's address; out: its real length, stored only when a datagram came.
  socklen_t senderLength = from != nullptr ? sizeof from->bytes : 0;
  const ssize_t received =
      recvfrom(static_cast<int>(socket.handle), buffer, capacity, 0,
               from != nullptr ? reinterpret_cast<sockaddr*>(from->bytes) : nullptr,
               from != nullptr ? &senderLength : nullptr);
  if (received < 0) {
    // These leave the socket usable, so the caller just waits again. An empty datagram gives 0
    // too.
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED ? 0
                                                                                              : -1;
  }
  if (from != nullptr) {
    from->length = senderLength;
  }
  return static_cast<long>(received);
}

void closeUdpSocket(UdpSocket& socket) {
  if (socket.handle >= 0) {
    close(static_cast<int>(socket.handle));
    // Makes a second close harmless; the OS may have given the same number to another file by
    // then.
    socket.handle = -1;
  }
}

}  // namespace platform
