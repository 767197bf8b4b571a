// The one record that holds all of the program's state and settings, with its fixed defaults.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <string>

#include "platform/shared_memory.h"

struct GazeBlock;

// One overlay's part of the record. `handle` 0 means no overlay.
struct OverlaySlot {
  vr::VROverlayHandle_t handle = 0;
  std::string key;
  std::string name;
  float widthMeters = 0.0f;
};

// What a reader remembers of a marked block's sample counter: the last value it read and when
// (monotonic ns) it last saw the value change. Forgotten with the block.
struct GazeCounterWatch {
  bool seen = false;
  std::uint64_t counter = 0;
  std::int64_t movedNs = 0;
};

// A gaze block held for reading (gaze/held_block.h): the handle, the read-only view and the
// counter's watch. Released by explicit calls only.
struct GazeBlockHold {
  platform::MappingHandle handle = platform::kNoMapping;  // owned
  const GazeBlock* view = nullptr;                        // owned read-only view
  GazeCounterWatch counter;
};

// The program's limit for a marked sample: no further than this from now, and a counter that
// moved within this long.
inline constexpr std::int64_t kGazeMaxAgeNs = 500'000'000;

// All state and settings of a run. Destroying it frees only the strings: the runtime connection,
// the overlays and the gaze link are released by explicit calls (shutdownApp, connectGazeLink).
struct GazeOverlayApp {
  vr::IVRSystem* vrSystem = nullptr;  // borrowed from the runtime while connected
  OverlaySlot cursor{0, "VimraCursor", "Vimra Cursor", 0.05f};
  OverlaySlot target{0, "VimraTarget", "Vimra Target", 0.3f};
  GazeBlockHold gazeBlock;
  // A block that carries the freshness mark gives no sample whose time is further than this from
  // now, or whose counter has not moved for longer than this. Must be positive.
  std::int64_t gazeMaxAgeNs = kGazeMaxAgeNs;
  // Whether the line about a block of another user has been written since a block was last
  // taken: it is said once, not at every retry.
  bool otherUsersBlockSaid = false;
  bool dashboardOnly = true;
  float fadeFullDeg = 45.0f;
  float fadeStartDeg = 20.0f;
};
