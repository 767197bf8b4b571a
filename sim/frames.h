// Pictures of what the wearer would see, drawn from the stand-in runtime's state: PNG frames and a
// contact sheet, written while GAZE_SIM_FRAMES names a folder.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <string>
#include <vector>

// One overlay as the runtime holds it.
struct SimOverlayView {
  std::string key;
  std::string imagePath;  // absolute; empty while no picture is set
  float widthMeters = 0.0f;
  float alpha = 1.0f;
  bool visible = false;
  std::uint32_t sortOrder = 0;
  bool hasTransform = false;
  vr::HmdMatrix34_t transform{};  // absolute, standing space
};

// The runtime's state at one moment.
struct SimView {
  std::int64_t timeNs = 0;  // since Init
  bool poseValid = false;
  vr::HmdMatrix34_t headPose{};
  bool dashboardOpen = false;
  std::vector<SimOverlayView> overlays;
};

// Whether frames were asked for (read once from the environment).
bool framesEnabled();

// Called by the runtime on each head-pose query while framesEnabled(); draws and writes a frame
// when one is due.
void framesOnPoseQuery(const SimView& view);

// Called once when the runtime is shut down; writes the contact sheet.
void framesFinish();
