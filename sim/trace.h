// Recording calls: into memory for in-process tests, as JSON lines for out-of-process runs, or
// not at all in quiet mode. Arguments are formatted only while recording. The wearer's thread
// records too, so each record is added under a lock.
#pragma once

#include <cstdint>
#include <string>

#include "sim/sim_state.h"

namespace sim {

// Whether calls are being recorded at all; check it before formatting arguments.
bool recording(const SimState& state);

// Records one call at the current time.
void recordCall(SimState& state, const char* method, vr::VROverlayHandle_t handle, std::string args,
                std::string result, bool unexpected = false);

// Records one sample of the wearer, from its thread: a "WearerSample" call and, in memory, the
// sample itself.
void recordWearerSample(SimState& state, const WearerSample& sample);

// Opens the JSON-lines file that receives every record from now on (appending); false when it
// cannot be opened.
bool openTraceFile(SimState& state, const char* path);

// One argument as the trace shows it.
std::string argText(const char* text);  // quoted and escaped; null for a null pointer
std::string argText(bool value);
std::string argText(float value);
std::string argText(double value);
std::string argText(std::uint32_t value);
std::string argText(std::int32_t value);
std::string argText(std::uint64_t value);
std::string argText(vr::ETrackingUniverseOrigin origin);
std::string argText(vr::EVROverlayError error);
std::string argText(vr::VROverlayFlags flag);
std::string argText(vr::EVRInitError error);
std::string argText(vr::EVRApplicationType type);
std::string argText(vr::EVRApplicationError error);
std::string argText(const vr::HmdMatrix34_t& m);  // [[r0], [r1], [r2]]
std::string argText(const vr::HmdMatrix34_t* m);  // the same, or null
std::string argText(const vr::HmdVector3_t& v);   // [x, y, z]

// The arguments joined with ", ".
template <class... Args>
std::string argList(const Args&... args) {
  std::string out;
  ((out += (out.empty() ? "" : ", ") + argText(args)), ...);
  return out;
}

}  // namespace sim
