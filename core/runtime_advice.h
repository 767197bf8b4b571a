// What to do when the VR runtime cannot be reached: the same words after the runtime's own error
// text in the program and in every tool.
#pragma once

#include <openvr.h>

// The advice for `error`, with its leading space and in parentheses.
inline const char* runtimeInitAdvice(vr::EVRInitError error) {
  if (error == vr::VRInitError_Init_InterfaceNotFound) {
    return " (the VR runtime is older than this program needs: update it)";
  }
  return " (the VR runtime must be installed and started)";
}
