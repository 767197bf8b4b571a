// The producer's side of the gaze block, shared by the tools that publish a gaze: make the block
// (or take over one left behind), write samples into it, and withdraw the sample before letting
// the block go, so that a reader still holding it sees no sample rather than a stale one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "shared_memory_producer.h"
#include "vec3.h"

// Puts the freshness mark's magic word into a mapped block, so that readers judge its samples by
// their counter and time; openGazeBlock does it for the blocks it makes.
void markGazeBlock(void* blockView);

// Writes one sample into a mapped block: the direction, the mark's time `sampleTimeNs` (when the
// sample was taken, on the monotonic clock every process shares, platform::monotonicNowNs) and
// its counter one up, then the valid word last after a release fence, each as one store, so that
// a reader sees every field whole.
void writeGazeSample(void* blockView, Vec3 direction, std::int32_t validWord,
                     std::int64_t sampleTimeNs);

// Writes valid 0 only: the reader then takes no sample; the direction stays as it was.
void withdrawGazeSample(void* blockView);

// Writes the direction, then the valid word, and no mark: a sample as a producer that predates the
// mark writes it (the stand-in runtime's wearer imitates one).
void writeUnmarkedGazeSample(void* blockView, Vec3 direction, std::int32_t validWord);

// Creates the gaze block, or with `replace` takes over one of that name (see
// platform::replaceSharedBlock). On failure writes why to `errors`, each line starting with
// `program` and ": ", with a hint when a block of that name exists (naming its owner when that is
// another user), and returns false.
bool openGazeBlock(platform::ProducedBlock& block, bool replace, std::FILE* errors,
                   std::string_view program);

// Writes valid 0, releases the view and handle, and removes the name (a failure to remove is
// written to `errors`). Does nothing to a block that is not open.
void closeGazeBlock(platform::ProducedBlock& block, std::FILE* errors, std::string_view program);
