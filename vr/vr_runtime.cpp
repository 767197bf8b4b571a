// The overlay interface through the SDK header's own module context, which keeps the init token
// and the cached interface pointers.
#include "vr/vr_runtime.h"

#include <cstdint>

vr::IVROverlay* overlayInterface() { return vr::VROverlay(); }

std::string runtimePathText() {
  std::uint32_t needed = 0;
  std::string path(1024, '\0');
  if (!vr::VR_GetRuntimePath(path.data(), static_cast<std::uint32_t>(path.size()), &needed) &&
      needed > path.size()) {
    path.assign(needed, '\0');  // a longer path than the first guess: asked again with its size
  }
  if (!vr::VR_GetRuntimePath(path.data(), static_cast<std::uint32_t>(path.size()), &needed)) {
    return "none found (the client library finds no VR runtime installed)";
  }
  path.resize(path.find('\0'));
  return path;
}
