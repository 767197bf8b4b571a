// OSC packets for the bridge's tests, made byte by byte: well-formed messages and bundles to send,
// and the pieces to break them with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udp_socket.h"

using OscBytes = std::vector<unsigned char>;

// A message with float arguments ("f" type tags).
OscBytes oscMessage(std::string_view address, std::initializer_list<float> args);

// A message with the type tag string `typeTags` (without the comma) and the raw `argumentBytes`.
OscBytes oscRawMessage(std::string_view address, std::string_view typeTags,
                       const OscBytes& argumentBytes);

// A bundle ("#bundle", time tag "immediately") holding `elements` in order.
OscBytes oscBundle(std::initializer_list<OscBytes> elements);
OscBytes oscBundle(const std::vector<OscBytes>& elements);

// Sends `packet` to 127.0.0.1:`port` from a fresh socket.
void sendOsc(std::uint16_t port, const OscBytes& packet);

// A port that was free on 127.0.0.1 a moment ago (the OS chose it); another program may take it
// before the caller binds it, so the caller proves it by binding and tries again when it cannot.
std::uint16_t freeUdpPort();

// A socket bound to 127.0.0.1 on a port of the OS's choice, for receiving what is forwarded;
// `errorText` says why when its handle is -1.
platform::UdpSocket openTestReceiver(std::string& errorText);

// Waits up to `timeoutMs` for one datagram on `socket`: its bytes, or empty when none came.
OscBytes receiveOsc(const platform::UdpSocket& socket, int timeoutMs);

// The port in a "listening on HOST:PORT" line of `text`; 0 when there is none.
std::uint16_t listeningPort(const std::string& text);
