// The program's log and its first facts; where the pictures were found and the gaze block taken
// are written where those happen.
#include "app/overlay_log.h"

#include "platform/log_file.h"
#include "vr/vr_runtime.h"

void startOverlayLog() {
  if (platform::startProgramLog("gaze-overlay", platform::LogChoice{})) {
    platform::writeLogLine("VR runtime: ", runtimePathText());
  }
}

void endOverlayLog() {
  platform::writeLogLine("gaze-overlay ended");
  platform::closeLog();
}
