// gaze-validate's reads of the gaze block: the block held and judged as the program holds and
// judges it (held_block.h), each read kept as the figures take it, and why the reads without a
// usable sample had none.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gaze/held_block.h"
#include "tools/validate/quality_figures.h"

struct GazeReader {
  GazeBlockHold hold;  // released by closeGazeReader
  GazeRead last;       // the previous read: a marked sample read again keeps its first read's
  std::int64_t lastAttemptNs = 0;
  // Reads that found no usable sample, by what they found (GazeSampleState), and those whose
  // sample was usable to the program but zero, which has no angle to measure.
  std::array<std::uint64_t, kGazeSampleStates> unusable{};
  std::uint64_t zeroDirections = 0;
};

// Takes the block when none is held. True when one is held afterwards. System calls.
bool openGazeReader(GazeReader& reader);

// Keeps the block held current on the program's schedule (gazeBlockAttemptDue): a block that
// shrank is taken again at once, a missing or replaced one every 5 s. Call it every pass; it
// makes system calls only when it checks or takes the block.
void keepGazeReaderCurrent(GazeReader& reader, std::int64_t nowNs);

// Lets the block go.
void closeGazeReader(GazeReader& reader);

// One read at `nowNs`: valid only for a usable sample whose direction is not zero. A marked
// sample whose counter has not changed since the last read is that same sample. Loads only.
GazeRead readGaze(GazeReader& reader, std::int64_t nowNs);

// Why the reads without a usable sample had none, most frequent first, as a line can say it:
// "5000 reads: the freshness mark's time was too far from the clock (...)"; empty when every read
// had one.
std::string unusableReadsText(const GazeReader& reader);
