// Byte-level OSC encoding for the tests, independent of the library the bridge decodes with.
#include "tests/support/osc_packets.h"

#include <cstring>
#include <string>

namespace {

// Builds OSC packets in a byte vector and carries them over loopback UDP. Messages and bundles are
// put together from null-padded strings and big-endian words, with padding counted from the start
// of the vector, so strings must begin at a multiple of 4. The socket helpers all bind through
// bindLoopback, where port 0 lets the system choose.
void appendPadded(OscBytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  while (out.size() % 4 != 0) out.push_back(0);
}

void appendBigEndian(OscBytes& out, std::uint32_t value) {
  // Highest byte first whatever the host's order: 1 becomes 0, 0, 0, 1.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(value >> shift));
  }
}

platform::UdpSocket bindLoopback(std::uint16_t port, std::string& errorText) {
  platform::UdpAddress address;
  platform::UdpSocket socket;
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
  // Copied without padding or checks against the tags, so a test can make arguments that are too
  // short or do not match.
  out.insert(out.end(), argumentBytes.begin(), argumentBytes.end());
  return out;
}

OscBytes oscMessage(std::string_view address, std::initializer_list<float> args) {
  OscBytes argumentBytes;
  for (const float value : args) {
    std::uint32_t bits = 0;
    // Copies the float's bit pattern rather than converting its value: 1.0f is sent as 3F 80 00
    // 00.
    std::memcpy(&bits, &value, sizeof bits);
    appendBigEndian(argumentBytes, bits);
  }
  return oscRawMessage(address, std::string(args.size(), 'f'), argumentBytes);
}

OscBytes oscBundle(std::initializer_list<OscBytes> elements) {
  // The explicit vector selects the other overload; passing the list on would call this function
  // again.
  return oscBundle(std::vector<OscBytes>(elements));
}

OscBytes oscBundle(const std::vector<OscBytes>& elements) {
  OscBytes out;
  appendPadded(out, "#bundle");
  appendBigEndian(out, 0);
  appendBigEndian(out, 1);  // the time tag "immediately"
  for (const OscBytes& element : elements) {
    // Each element is preceded by its size in bytes, and an element may itself be a bundle.
    appendBigEndian(out, static_cast<std::uint32_t>(element.size()));
    out.insert(out.end(), element.begin(), element.end());
  }
  return out;
}

void sendOsc(std::uint16_t port, const OscBytes& packet) {
  std::string errorText;
  platform::UdpSocket from = bindLoopback(0, errorText);
  platform::UdpAddress to;
  platform::resolveUdpAddress("127.0.0.1", port, to, errorText);
  platform::sendUdpDatagram(from, to, packet.data(), packet.size());
  platform::closeUdpSocket(from);
}

std::uint16_t freeUdpPort() {
  std::string errorText;
  platform::UdpSocket socket = bindLoopback(0, errorText);
  const std::uint16_t port = platform::udpLocalPort(socket);
  platform::closeUdpSocket(socket);
  return port;
}

platform::UdpSocket openTestReceiver(std::string& errorText) { return bindLoopback(0, errorText); }

OscBytes receiveOsc(const platform::UdpSocket& socket, int timeoutMs) {
  if (platform::waitForUdpDatagram(socket, nullptr, timeoutMs) != platform::UdpWaitResult::kReady) {
    return {};
  }
  // Larger than any UDP payload, so a datagram is not cut short; the resize below trims it to what
  // came.
  OscBytes received(65536);
  const long size = platform::receiveUdpDatagram(socket, received.data(), received.size());
  received.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return received;
}

std::uint16_t listeningPort(const std::string& text) {
  const std::size_t at = text.find("listening on ");
  // npos is passed on from step to step, so one check below covers a missing phrase, end or colon.
  // The port must be followed by a comma or newline, so a line still being written gives 0 instead
  // of part of a number.
  const std::size_t end = at == std::string::npos ? at : text.find_first_of(",\n", at);
  const std::size_t colon = end == std::string::npos ? end : text.rfind(':', end);
  if (colon == std::string::npos || colon < at) return 0;
  return static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1, end - colon - 1)));
}
