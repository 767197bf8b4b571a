// The gaze publisher's command line: what it accepts and the parsed settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/vec3.h"
#include "tools/common/parsed_command_line.h"
#include "tools/publish/gaze_patterns.h"

// Exit codes of gaze-publish: the tools' own (kExitFailed: the block could not be created).

// Everything a run of the publisher is told; the defaults give a fixed gaze straight ahead.
struct PublishOptions {
  bool readStdin = false;  // samples come from standard input, one per line
  GazePattern pattern = GazePattern::kFixed;
  Vec3 direction{0.0f, 0.0f, -1.0f};         // the fixed direction, written as given
  PatternShape shape;                        // for the moving patterns
  double rateHz = 90.0;                      // samples (or input lines) per second
  std::int32_t validWord = 1;                // the valid word written with each sample
  double startDelaySeconds = 0.0;            // before the block is created
  std::optional<double> durationSeconds;     // from the first sample; none: until stopped
  std::optional<double> pauseAfterSeconds;   // from the first sample
  std::optional<double> resumeAfterSeconds;  // from the first sample, after pauseAfterSeconds
  bool replace = false;                      // remove a block of that name left behind first
  bool quiet = false;                        // no progress lines
  std::string correctionPath;                // a correction file applied to every sample
};

// Reads the arguments that follow the program name. Each option may be given once, as
// "--name value" or "--name=value"; numbers must be finite and within the limits the help names.
ParsedCommandLine<PublishOptions> parsePublishArgs(std::span<const std::string_view> args);
