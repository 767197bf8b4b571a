// OSC packets for the bridge's tests, made byte by byte: well-formed messages and bundles to send,
// and the pieces to break them with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "udp_socket.h"

using OscBytes = std::vector<unsigned char>;

// A message with float arguments ("f" type tags).
OscBytes oscMessage(std::string_view address, std::initializer_list<float> args);

// A message with the type tag string `typeTags` (without the comma) and the raw `argumentBytes`.
OscBytes oscRawMessage(std::string_view address, std::string_view typeTags,
                       const OscBytes& argumentBytes);

// A bundle ("#bundle", time tag "immediately") holding `elements` in order.
OscBytes oscBundle(std::initializer_list<OscBytes> elements);

// Sends `packet` to 127.0.0.1:`port` from a fresh socket.
void sendOsc(std::uint16_t port, const OscBytes& packet);

// A free UDP port on 127.0.0.1 at the time of the call.
std::uint16_t freeUdpPort();

// A socket bound to 127.0.0.1 on a port of the OS's choice, for receiving what is forwarded.
platform::UdpSocket openTestReceiver();
