// Reading the publisher's input lines.
#include "tools/publish/publish_input.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Turns one line of text into a typed line, then folds such lines into a running state.
// parseInputLine cuts the text with nextWord, converts numbers with parseWhole and returns
// failures built by bad. applyInputLine moves the state on, and writtenValidWord derives from it
// the word to write. The sample and the pause flag are held apart, so a sample that arrives during
// a pause is kept and shows after resume.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits off the next blank-separated word; empty at the end.
std::string_view nextWord(std::string_view& rest) {
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  std::size_t n = 0;
  while (n < rest.size() && !isBlank(rest[n])) ++n;
  const std::string_view word = rest.substr(0, n);
  rest.remove_prefix(n);
  return word;
}

template <typename T>
bool parseWhole(std::string_view text, T& out) {
  // std::from_chars accepts no leading plus, so one is dropped first: "+5" reads as 5.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  // The number must use up the whole word: "1.5x" stops at the x and is refused.
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

InputLine bad(std::string reason) {
  InputLine line;
  line.kind = InputKind::kBad;
  line.error = std::move(reason);
  return line;
}

}  // namespace

InputLine parseInputLine(std::string_view text) {
  std::string_view rest = text;
  std::string_view words[5];
  int count = 0;
  for (std::string_view word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
    // A # opens a comment only as the first word; in "1 0 0 #a" it belongs to the fourth word,
    // which then fails as a number.
    if (count == 0 && word.front() == '#') break;
    // A sixth word would overrun the array. Five words still fit and are refused by the count
    // check below.
    if (count == 5) return bad("too many values");
    words[count++] = word;
  }
  InputLine line;
  if (count == 0) return line;
  if (count == 1 && words[0] == "pause") {
    line.kind = InputKind::kPause;
    return line;
  }
  if (count == 1 && words[0] == "resume") {
    line.kind = InputKind::kResume;
    return line;
  }
  if (count != 3 && count != 4) return bad("expected \"x y z\", \"x y z valid\", pause or resume");
  float* parts[3] = {&line.direction.x, &line.direction.y, &line.direction.z};
  for (int i = 0; i < 3; ++i) {
    double value = 0.0;
    // Finite and within float range, so that a sample never carries an infinity into the block.
    if (!parseWhole(words[i], value) || !std::isfinite(value) || std::fabs(value) > 1e30) {
      return bad("not a number: \"" + std::string(words[i]) + "\"");
    }
    *parts[i] = static_cast<float>(value);
  }
  if (count == 4) {
    std::int32_t word = 0;
    if (!parseWhole(words[3], word)) {
      return bad("the valid word must be a 32-bit integer: \"" + std::string(words[3]) + "\"");
    }
    line.validWord = word;
  }
  line.kind = InputKind::kSample;
  return line;
}

bool applyInputLine(InputState& state, const InputLine& line, std::int32_t defaultValidWord) {
  switch (line.kind) {
    case InputKind::kSample:
      state.direction = line.direction;
      state.validWord = line.validWord.value_or(defaultValidWord);
      state.haveSample = true;
      return true;
    case InputKind::kPause:
      // A repeated pause changes nothing, so the caller is told that there is nothing new to
      // write.
      if (state.paused) return false;
      state.paused = true;
      return true;
    case InputKind::kResume:
      if (!state.paused) return false;
      state.paused = false;
      return true;
    case InputKind::kSkip:
    case InputKind::kBad:
      return false;
  }
  return false;
}

std::int32_t writtenValidWord(const InputState& state) {
  return state.haveSample && !state.paused ? state.validWord : 0;
}
