// The OSC reader: padded strings, type tags, arguments and bundle elements, each bounded by the
// bytes that hold it.
#include "tools/osc-bridge/osc_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

using Bytes = std::span<const unsigned char>;

constexpr unsigned char kBundleTag[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
constexpr std::size_t kBundleHeaderBytes = sizeof kBundleTag + 8;  // the tag and the time tag

std::uint32_t bigEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

std::uint64_t bigEndian64(const unsigned char* p) {
  return static_cast<std::uint64_t>(bigEndian32(p)) << 32 | bigEndian32(p + 4);
}

bool zeros(Bytes bytes) {
  for (const unsigned char b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

// Reads the NUL-terminated string at the front of `rest`, padded with zeros to a multiple of four
// bytes, and moves `rest` past it.
bool takePaddedString(Bytes& rest, std::string_view& text) {
  const void* nul = std::memchr(rest.data(), 0, rest.size());
  if (nul == nullptr) return false;
  const auto length =
      static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - rest.data());
  const std::size_t padded = (length / 4 + 1) * 4;
  if (padded > rest.size() || !zeros(rest.subspan(length, padded - length))) return false;
  text = {reinterpret_cast<const char*>(rest.data()), length};
  rest = rest.subspan(padded);
  return true;
}

bool takeBytes(Bytes& rest, std::size_t count) {
  if (count > rest.size()) return false;
  rest = rest.subspan(count);
  return true;
}

// Moves `rest` past one argument of type `tag`.
bool takeArgument(char tag, Bytes& rest) {
  switch (tag) {
    case 'i':  // int32
    case 'f':  // float32
    case 'c':  // character
    case 'r':  // colour
    case 'm':  // MIDI
      return takeBytes(rest, 4);
    case 'h':  // int64
    case 'd':  // float64
    case 't':  // time tag
      return takeBytes(rest, 8);
    case 's':
    case 'S': {
      std::string_view text;
      return takePaddedString(rest, text);
    }
    case 'b': {
      if (rest.size() < 4) return false;
      // Sizes are signed 32-bit; in 64 bits a negative one is simply too large, and adding the
      // padding cannot wrap.
      const std::uint64_t size = bigEndian32(rest.data());
      const std::uint64_t padded = (size + 3) / 4 * 4;
      if (size > 0x7fffffffu || padded > rest.size() - 4) return false;
      const Bytes blob = rest.subspan(4, static_cast<std::size_t>(padded));
      rest = rest.subspan(4 + static_cast<std::size_t>(padded));
      return zeros(blob.subspan(static_cast<std::size_t>(size)));
    }
    case 'T':  // true, false, nil, impulse: no bytes
    case 'F':
    case 'N':
    case 'I':
      return true;
    default:
      return false;
  }
}

bool readMessage(Bytes bytes, OscMessageVisitor visit, void* context) {
  OscMessageView message;
  std::string_view tags;
  if (!takePaddedString(bytes, message.address) || message.address.empty() ||
      message.address.front() != '/' || !takePaddedString(bytes, tags) || tags.empty() ||
      tags.front() != ',') {
    return false;
  }
  message.typeTags = tags.substr(1);
  const Bytes arguments = bytes;
  int arrayDepth = 0;
  for (const char tag : message.typeTags) {
    if (tag == '[') {
      if (++arrayDepth > kMaxArrayDepth) return false;
    } else if (tag == ']') {
      if (--arrayDepth < 0) return false;
    } else if (!takeArgument(tag, bytes)) {
      return false;
    }
  }
  if (arrayDepth != 0 || !bytes.empty()) return false;  // bytes the tags do not account for
  message.arguments = arguments;
  return visit(context, message);
}

bool readElement(Bytes bytes, int depth, OscMessageVisitor visit, void* context);

bool readBundle(Bytes bytes, int depth, OscMessageVisitor visit, void* context) {
  if (depth > kMaxBundleDepth || bytes.size() < kBundleHeaderBytes ||
      std::memcmp(bytes.data(), kBundleTag, sizeof kBundleTag) != 0) {
    return false;
  }
  Bytes rest = bytes.subspan(kBundleHeaderBytes);
  while (!rest.empty()) {
    if (rest.size() < 4) return false;
    // An element is at least a message's address and type tags, and keeps the alignment; as
    // unsigned, a negative size is past the end.
    const std::uint32_t size = bigEndian32(rest.data());
    rest = rest.subspan(4);
    if (size == 0 || size % 4 != 0 || size > rest.size()) return false;
    if (!readElement(rest.first(size), depth + 1, visit, context)) return false;
    rest = rest.subspan(size);
  }
  return true;
}

bool readElement(Bytes bytes, int depth, OscMessageVisitor visit, void* context) {
  if (bytes.size() % 4 != 0 || bytes.empty()) return false;
  return bytes.front() == '#' ? readBundle(bytes, depth, visit, context)
                              : readMessage(bytes, visit, context);
}

}  // namespace

bool readOscPacket(std::span<const unsigned char> packet, OscMessageVisitor visit, void* context) {
  return readElement(packet, 1, visit, context);
}

bool oscNumericArguments(const OscMessageView& message, std::span<double> values,
                         std::size_t& count) {
  count = 0;
  const unsigned char* at = message.arguments.data();
  for (const char tag : message.typeTags) {
    if (count == values.size()) return false;
    switch (tag) {
      case 'i':
        values[count++] = static_cast<std::int32_t>(bigEndian32(at));
        at += 4;
        break;
      case 'f':
        values[count++] = std::bit_cast<float>(bigEndian32(at));
        at += 4;
        break;
      case 'd':
        values[count++] = std::bit_cast<double>(bigEndian64(at));
        at += 8;
        break;
      default:
        return false;
    }
  }
  return true;
}
