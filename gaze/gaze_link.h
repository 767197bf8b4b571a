// The read-only link to the eye-tracking process's block: open, release, retry every 5 s while it
// is down, and read one gaze sample per pass.
#pragma once

#include <cstdint>
#include <optional>

#include "core/gaze_overlay_app.h"
#include "core/vec3.h"
#include "gaze/held_block.h"

// Releases what the record holds, then opens and maps the block. Silent on failure, except for a
// block of another user (not root), which is not used: that is said once on standard error, until
// a block is taken. Writes "Memory mapped file opened" to standard output on success.
bool connectGazeLink(GazeOverlayApp& app);

// Unmaps the view, then closes the handle, each only if set, and sets each to none.
void disconnectGazeLink(GazeOverlayApp& app);

// While the link is down, tries again once at least 5 s have passed since `lastConnectAttempt`,
// restamping it before the attempt. While the link is up, on the same schedule, checks that the
// block held is still the one under the name and still 64 bytes long, and if not drops it and
// tries again at once; a view whose block shrank under a read is dropped and retried in the next
// call, without waiting. Every attempt writes "Attempting to connect to shared memory...".
void retryGazeLink(GazeOverlayApp& app, std::int64_t& lastConnectAttempt);

// The block's gaze direction, normalised, when the link is up, its valid word is exactly 1, all
// three components are finite numbers and the block did not shrink under the read. When the
// block carries the freshness mark (its magic word), the sample must also be live at `nowNs`
// (monotonic ns, the pass's own clock read): its time no further than app.gazeMaxAgeNs from
// `nowNs` either way, and its counter moved within that long; or, when the mark has the heartbeat
// flag, its heartbeat no further than that from `nowNs`, however long the sample has stayed. A
// time ahead of `nowNs` by a little is a producer that wrote after the pass read the clock; one
// ahead by more than the limit is not on the shared clock, so its age says nothing and the sample
// is refused like a stale one.
std::optional<Vec3> readGazeSample(GazeOverlayApp& app, std::int64_t nowNs);

// The same at the clock's current time, for callers outside the frame pass.
std::optional<Vec3> readGazeSample(GazeOverlayApp& app);
