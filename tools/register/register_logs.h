// The status's part about the programs' logs: where each lies, and the last lines of those a
// user reads first when the overlays never show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/register/register_commands.h"

// How many of a log's last lines the status shows.
inline constexpr std::size_t kStatusLogLines = 12;

// The last `count` lines of `text` (a log's bytes), without their line ends; a last line without
// its end (one being written) counts too.
std::vector<std::string> lastLines(std::string_view text, std::size_t count);

// Names the log of each program that keeps one, as the environment places them, and shows the
// last lines of gaze-overlay's and gaze-osc-bridge's where they are present.
void reportLogs(const RegisterStreams& streams);
