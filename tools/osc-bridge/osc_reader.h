// A strict reader of OSC 1.0 packets: messages and nested bundles, every size and padding checked
// against the bytes before anything is read. It takes the datagrams of any sender on the network,
// so it reads nothing it has not checked and loops only over bytes it has.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// Bundles nest at most this deep; a deeper one makes the packet malformed.
inline constexpr int kMaxBundleDepth = 8;
// Arrays in a message's type tags nest at most this deep, for the same reason.
inline constexpr int kMaxArrayDepth = 8;

// One message, checked whole: its address, its type tags after the comma, and its argument
// bytes, which hold exactly what the tags declare.
struct OscMessageView {
  std::string_view address;
  std::string_view typeTags;
  std::span<const unsigned char> arguments;
};

// Called for each message in packet order; returning false stops the walk.
using OscMessageVisitor = bool (*)(void* context, const OscMessageView& message);

// Walks the packet's messages in order (a bundle's time tag is ignored: every message counts
// now). False when the packet is malformed anywhere before its end or the visitor stopped; the
// visitor may have seen earlier messages by then, so a caller that applies a packet whole gathers
// what they say and acts only on true.
bool readOscPacket(std::span<const unsigned char> packet, OscMessageVisitor visit, void* context);

// The message's arguments as numbers (int32, float32 and float64 taken), into `values`. False
// when one is of another type or there are more than `values` holds.
bool oscNumericArguments(const OscMessageView& message, std::span<double> values,
                         std::size_t& count);
