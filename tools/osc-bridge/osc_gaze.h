// What the eye-look OSC addresses mean: each address's arguments turned into a gaze direction in
// the block's axes, an eyes-closed amount, or one eye's latest x, y or lid value. Pure functions,
// so the table is tested on its own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/vec3.h"

// The per-eye values the avatar-parameter senders send one message each, as bits, so that one
// address may set several (both eyes' y, both lids).
enum EyeValueBit : unsigned {
  kLeftEyeX = 1u << 0,
  kLeftEyeY = 1u << 1,
  kRightEyeX = 1u << 2,
  kRightEyeY = 1u << 3,
  kLeftEyeLid = 1u << 4,
  kRightEyeLid = 1u << 5,
};
inline constexpr std::size_t kEyeValueCount = 6;

// The meaning of one recognised message.
struct OscGazeInput {
  enum class Kind { kDirection, kEyesClosed, kEyeValue } kind = Kind::kDirection;
  Vec3 direction{};         // unit length, block axes (+X right, +Y up, -Z forward)
  float eyesClosed = 0.0f;  // 0 open ... 1 closed
  unsigned eyeValues = 0;   // EyeValueBit set by an eye value
  float eyeValue = 0.0f;    // x or y as in (x, y, 1) +Z forward, or lid openness (1 open)
};

// One address the bridge knows; found once per message, then decoded with its arguments.
struct GazeAddressRule;

// The rule of `address` (case-sensitive), or null for an address that is not ours.
const GazeAddressRule* findGazeAddress(std::string_view address);

// Decodes a message of `rule` with the numeric `args`: nothing for a wrong argument count, a
// non-finite or absurdly large argument, or a direction with no length. Directions are turned to
// -Z forward where the sender's are +Z forward, and normalised.
std::optional<OscGazeInput> decodeGazeMessage(const GazeAddressRule& rule,
                                              std::span<const double> args);

// The same, looking the address up first; nothing for an address that is not ours.
std::optional<OscGazeInput> decodeGazeMessage(std::string_view address,
                                              std::span<const double> args);

// The gaze of the per-eye values `values` (indexed by bit position of EyeValueBit) of which
// `seen` were received: the mean of the (x, y, 1) of each eye whose x and y were both seen, or of
// the one such eye, as a unit block direction; nothing when no eye has both.
std::optional<Vec3> eyeValuesDirection(const float (&values)[kEyeValueCount], unsigned seen);

// The longest argument list of any address we know, so callers can size a fixed buffer.
inline constexpr std::size_t kMaxGazeArguments = 6;
