// Byte-level OSC encoding for the tests, independent of the library the bridge decodes with.
#include "osc_packets.h"

#include <cstring>
#include <string>

namespace {

void appendPadded(OscBytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  while (out.size() % 4 != 0) out.push_back(0);
}

void appendBigEndian(OscBytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(value >> shift));
  }
}

platform::UdpSocket bindLoopback(std::uint16_t port) {
  platform::UdpAddress address;
  platform::UdpSocket socket;
  std::string errorText;
  if (platform::resolveUdpAddress("127.0.0.1", port, address, errorText)) {
    platform::openUdpReceiver(address, socket, errorText);
  }
  return socket;
}

}  // namespace

OscBytes oscRawMessage(std::string_view address, std::string_view typeTags,
                       const OscBytes& argumentBytes) {
  OscBytes out;
  appendPadded(out, address);
  appendPadded(out, std::string(",") + std::string(typeTags));
  out.insert(out.end(), argumentBytes.begin(), argumentBytes.end());
  return out;
}

OscBytes oscMessage(std::string_view address, std::initializer_list<float> args) {
  OscBytes argumentBytes;
  for (const float value : args) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    appendBigEndian(argumentBytes, bits);
  }
  return oscRawMessage(address, std::string(args.size(), 'f'), argumentBytes);
}

OscBytes oscBundle(std::initializer_list<OscBytes> elements) {
  OscBytes out;
  appendPadded(out, "#bundle");
  appendBigEndian(out, 0);
  appendBigEndian(out, 1);  // the time tag "immediately"
  for (const OscBytes& element : elements) {
    appendBigEndian(out, static_cast<std::uint32_t>(element.size()));
    out.insert(out.end(), element.begin(), element.end());
  }
  return out;
}

void sendOsc(std::uint16_t port, const OscBytes& packet) {
  platform::UdpSocket from = bindLoopback(0);
  platform::UdpAddress to;
  std::string errorText;
  platform::resolveUdpAddress("127.0.0.1", port, to, errorText);
  platform::sendUdpDatagram(from, to, packet.data(), packet.size());
  platform::closeUdpSocket(from);
}

std::uint16_t freeUdpPort() {
  platform::UdpSocket socket = bindLoopback(0);
  const std::uint16_t port = platform::udpLocalPort(socket);
  platform::closeUdpSocket(socket);
  return port;
}

platform::UdpSocket openTestReceiver() { return bindLoopback(0); }
