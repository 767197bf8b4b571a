// The OS's socket headers and the few names that differ between them, for the UDP files only.
#pragma once

#if defined(_WIN32)
// Lean <windows.h> first: it then leaves the old winsock.h out, so winsock2.h may follow.
#include "platform/windows_lean.h"
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <string>

#include "platform/udp_socket.h"

namespace platform {

#if defined(_WIN32)
using SocketLength = int;
using NativeSocket = SOCKET;
#else
using SocketLength = socklen_t;
using NativeSocket = int;
#endif

inline NativeSocket nativeSocket(const UdpSocket& socket) {
  return static_cast<NativeSocket>(socket.handle);
}

inline const sockaddr* rawAddress(const UdpAddress& address) {
  return reinterpret_cast<const sockaddr*>(address.bytes);
}

// Starts the OS's sockets once per process where it needs that (Winsock); false with the reason.
bool startSockets(std::string& errorText);

// The reason a resolver call with result `error` failed.
std::string resolverErrorText(int error);

// One poll of `socket` and, when given, `waker`: kReady when `socket` has a datagram (or an error
// to report), kWoken when only `waker` has one or a signal came, kTimedOut, or kFailed.
UdpWaitResult pollUdpSockets(const UdpSocket& socket, const UdpSocket* waker, int timeoutMs);

}  // namespace platform
