// The POSIX loader: dlopen of <root>/bin/linux64/vrclient.so. glibc hands back the instance the
// client library has loaded or will load from the same path, and this handle is never closed.
#include <dlfcn.h>

#include <cstdlib>

#include "tests/support/sim_library.h"

namespace sim_test {

sim::SimControl* loadSimControl(std::string& error) {
  const char* root = std::getenv("VR_OVERRIDE");
  if (root == nullptr || root[0] == '\0') {
    const std::string own = GAZE_VRSIM_ROOT;
    setenv("VR_OVERRIDE", own.c_str(), 1);
    setenv("VR_CONFIG_PATH", (own + "/config").c_str(), 1);
    setenv("VR_LOG_PATH", (own + "/log").c_str(), 1);
    root = std::getenv("VR_OVERRIDE");
  }
  const std::string path = std::string(root) + "/bin/linux64/vrclient.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    error = path + ": " + (reason != nullptr ? reason : "cannot be loaded");
    return nullptr;
  }
  using Factory = void* (*)(const char*, int*);
  auto factory = reinterpret_cast<Factory>(dlsym(library, "VRClientCoreFactory"));
  if (factory == nullptr) {
    error = path + ": no VRClientCoreFactory";
    return nullptr;
  }
  int code = 0;
  void* control = factory(sim::kSimControlVersion, &code);
  if (control == nullptr) {
    error = path + ": no " + std::string(sim::kSimControlVersion) + " (error " +
            std::to_string(code) + ")";
    return nullptr;
  }
  return static_cast<sim::SimControl*>(control);
}

}  // namespace sim_test
