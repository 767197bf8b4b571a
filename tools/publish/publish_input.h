// The publisher's standard-input mode: what one line says, and the sample the lines so far add
// up to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/vec3.h"

enum class InputKind { kSample, kPause, kResume, kSkip, kBad };

// One line of input: a sample "x y z" or "x y z valid", "pause", "resume", a line to skip (empty
// or starting with #), or a bad line with the reason.
struct InputLine {
  InputKind kind = InputKind::kSkip;
  Vec3 direction{};
  std::optional<std::int32_t> validWord;
  std::string error;
};

// Reads one line (without or with its line end, also "\r\n").
InputLine parseInputLine(std::string_view line);

// What the block should hold after the lines read so far.
struct InputState {
  Vec3 direction{0.0f, 0.0f, -1.0f};
  std::int32_t validWord = 1;  // of the latest sample line, or --valid when the line had none
  bool haveSample = false;     // until the first sample line the block holds no sample
  bool paused = false;
};

// Applies one line; `defaultValidWord` is the word of a line that names none. Returns whether
// the block's content changes.
bool applyInputLine(InputState& state, const InputLine& line, std::int32_t defaultValidWord);

// The valid word to write now: 0 before the first sample and while paused.
std::int32_t writtenValidWord(const InputState& state);
