// The producer's side of the gaze block, shared by the tools that publish a gaze: make the block
// (or take over one left behind), write samples into it, and withdraw the sample before letting
// the block go, so that a reader still holding it sees no sample rather than a stale one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/vec3.h"
#include "platform/shared_memory_producer.h"

// Writes one sample into a mapped block as writeMarkedGazeSample does, with the block's own
// counter one up and `sampleTimeNs` the time the sample was taken (platform::monotonicNowNs).
void writeGazeSample(void* blockView, Vec3 direction, std::int32_t validWord,
                     std::int64_t sampleTimeNs);

// Writes valid 0 only: the reader then takes no sample; the direction stays as it was.
void withdrawGazeSample(void* blockView);

// Puts the freshness mark's magic word, and 0 in its reserved word, into a mapped block, so that
// readers judge its samples by their counter and time: once, before the first marked sample;
// openGazeBlock does it for the blocks it makes.
void startGazeMark(void* blockView);

// Sets the mark's heartbeat flag, after startGazeMark and before the first sample: the producer
// then calls refreshGazeHeartbeat at least every GAZE_BLOCK_HEARTBEAT_INTERVAL_MS while it is
// alive and its sample holds, and readers that know the flag keep an unchanged sample as long.
void startGazeHeartbeat(void* blockView);

// Says that the sample in the block still holds at `nowNs` (the shared clock): the heartbeat
// alone, the counter and the sample's time as they are.
void refreshGazeHeartbeat(void* blockView, std::int64_t nowNs);

// Writes one sample with the freshness mark: the direction, the sample's time (nanoseconds on the
// shared clock), the heartbeat (the same time), the counter, then the valid word as a release
// store, so that a reader that sees the new counter also sees the direction and times that go
// with it.
void writeMarkedGazeSample(void* blockView, Vec3 direction, std::int32_t validWord,
                           std::uint64_t sampleCounter, std::int64_t sampleTimeNs);

// Creates the gaze block, or takes over one whose producer is gone, and holds the producers' lock
// (with `program` and this process's id in it) until closeGazeBlock; a process holds one block.
// A block is never taken from a live producer: not while another process holds the producers'
// lock (the refusal names it), nor when it carries the freshness mark and its counter moves. A
// marked block whose counter has stood still for well past the readers' half second is taken
// over (that may take up to 1.5 s of watching); an unmarked one only with `replace`. On Windows,
// where a reader keeps the section alive, taking over writes into that very section (see
// platform::replaceSharedBlock). On failure writes why to `errors`, each line starting with
// `program` and ": ", with a hint when a block of that name exists (naming its owner when that is
// another user), and returns false.
bool openGazeBlock(platform::ProducedBlock& block, bool replace, std::FILE* errors,
                   std::string_view program);

// Whether another process cut the block under this producer; when it did, writes why to
// `errors` (one line starting with `program`), as the samples written since reach no reader.
bool reportCutGazeBlock(const platform::ProducedBlock& block, std::FILE* errors,
                        std::string_view program);

// Writes valid 0, releases the view and handle, removes the name (a failure to remove is written
// to `errors`) and lets the producers' lock go. Does nothing to a block that is not open.
void closeGazeBlock(platform::ProducedBlock& block, std::FILE* errors, std::string_view program);
