// What the eye-look OSC addresses mean: each address's arguments turned into a gaze direction in
// the block's axes, or an eyes-closed amount. Pure functions, so the table is tested on its own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "vec3.h"

// The meaning of one recognised message.
struct OscGazeInput {
  enum class Kind { kDirection, kEyesClosed } kind = Kind::kDirection;
  Vec3 direction{};         // unit length, block axes (+X right, +Y up, -Z forward)
  float eyesClosed = 0.0f;  // 0 open ... 1 closed
};

// Whether `address` is one of the eye-look addresses (case-sensitive).
bool isGazeAddress(std::string_view address);

// Decodes the message at `address` with the numeric `args`: nothing for an unknown address, a
// wrong argument count, a non-finite or absurdly large argument, or a direction with no length.
// The direction is flipped to -Z forward and normalised.
std::optional<OscGazeInput> decodeGazeMessage(std::string_view address,
                                              std::span<const double> args);

// The longest argument list of any address we know, so callers can size a fixed buffer.
inline constexpr std::size_t kMaxGazeArguments = 6;
