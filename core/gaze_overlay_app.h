// The one record that holds all of the program's state and settings, with its fixed defaults.
#pragma once

#include <openvr.h>

#include <string>

#include "shared_memory.h"

struct GazeBlock;

// One overlay's part of the record. `handle` 0 means no overlay.
struct OverlaySlot {
  vr::VROverlayHandle_t handle = 0;
  std::string key;
  std::string name;
  float widthMeters = 0.0f;
};

// All state and settings of a run. Destroying it frees only the strings: the runtime connection,
// the overlays and the gaze link are released by explicit calls (shutdownApp, connectGazeLink).
struct GazeOverlayApp {
  vr::IVRSystem* vrSystem = nullptr;  // borrowed from the runtime while connected
  OverlaySlot cursor{0, "VimraCursor", "Vimra Cursor", 0.05f};
  OverlaySlot target{0, "VimraTarget", "Vimra Target", 0.3f};
  platform::MappingHandle mappingHandle = platform::kNoMapping;  // owned
  const GazeBlock* gazeView = nullptr;                           // owned read-only view
  bool dashboardOnly = true;
  float fadeFullDeg = 45.0f;
  float fadeStartDeg = 20.0f;
};
