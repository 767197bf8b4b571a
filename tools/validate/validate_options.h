// gaze-validate's command line: what it accepts and the parsed settings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/common/parsed_command_line.h"

// Exit codes of gaze-validate: the tools' own (kExitFailed: no runtime, no block, no sample, a
// report unwritten), and this one.
inline constexpr int kValidateExitStopped = 3;  // stopped early; what was measured is written
inline constexpr int kValidateExitTooFewMeasured = 4;  // fewer than half the targets measured

// Everything a validation run is told; the defaults are the standard check.
struct ValidateOptions {
  int gridSize = 3;               // 3 or 5 targets a side
  double extentDeg = 10.0;        // the outer targets' yaw and pitch
  double secondsPerTarget = 2.0;  // how long each target shows
  double settleSeconds = 0.8;     // of which the first part is not measured
  double distanceM = 2.0;         // how far ahead the targets are drawn
  std::uint64_t seed = 1;         // fixes the targets' order
  double countdownSeconds = 3.0;  // the countdown picture before the first target
  double outlierDeg = 5.0;        // samples further from a target's median direction are left out
  std::uint32_t pollMs = 2;       // the wait between two reads of the block
  std::string reportPath = "gaze-validation.json";
  std::string picturePath = "gaze-validation.svg";
  std::string assetsDir;       // empty: assets/ beside the program
  bool quiet = false;          // no progress lines
  std::string logPath;         // --log: empty for the default place, "none" for no log
  std::string fitPath;         // --fit: the correction file to fit and write
  std::string correctionPath;  // --correction: the correction applied to what is read
  std::string recenterPath;    // --recenter: the correction file whose offset is renewed
};

// Reads the arguments that follow the program name ("--name value" or "--name=value", each once).
ParsedCommandLine<ValidateOptions> parseValidateArgs(std::span<const std::string_view> args);
