// The null runtime's connection, configuration and entry point: the client library loads
// <root>/bin/linux64/vrclient.so and asks VRClientCoreFactory for the client core.
#include "bench/null_runtime/null_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client_core/client_core.h"

namespace vrnull {

namespace {

// One configuration and one state serve the whole process, shared by both interfaces through
// config() and state(). No lock guards them, so calls that touch them must not overlap.
NullConfig gConfig;
NullState gState;

// Unset and empty both give the fallback. Text without leading digits gives 0 instead, as strtoull
// does: GAZE_NULL_DASHBOARD=off closes the dashboard because 0 != 0 is false.
std::uint64_t numberFromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

bool isVersion(const char* name, const char* version) {
  return name != nullptr && std::strcmp(name, version) == 0;
}

class ClientCore final : public client_core::IVRClientCore {
 public:
  // The application type and startup text do not matter. A second Init restarts the counters, so
  // its first overlay is handle 1 again.
  vr::EVRInitError Init(vr::EVRApplicationType, const char*) override {
    startConnection();
    return vr::VRInitError_None;
  }
  // Configuration and state stay readable after this; the next Init replaces them.
  void Cleanup() override {}
  vr::EVRInitError IsInterfaceVersionValid(const char* interfaceVersion) override {
    return isVersion(interfaceVersion, vr::IVRSystem_Version) ||
                   isVersion(interfaceVersion, vr::IVROverlay_Version)
               ? vr::VRInitError_None
               : vr::VRInitError_Init_InterfaceNotFound;
  }
  // A name that matches neither version leaves object null, which yields both the error and the
  // null result. The pointer travels as void*, so each branch must store the exact interface type
  // the caller casts back to.
  void* GetGenericInterface(const char* nameAndVersion, vr::EVRInitError* error) override {
    void* object = nullptr;
    if (isVersion(nameAndVersion, vr::IVRSystem_Version)) object = systemInterface();
    if (isVersion(nameAndVersion, vr::IVROverlay_Version)) object = overlayInterface();
    if (error != nullptr) {
      *error = object != nullptr ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound;
    }
    return object;
  }
  bool BIsHmdPresent() override { return true; }
  const char* GetEnglishStringForHmdError(vr::EVRInitError) override { return "vrnull error"; }
  const char* GetIDForVRInitError(vr::EVRInitError) override { return "VRInitError_Unknown"; }
};

}  // namespace

const NullConfig& config() { return gConfig; }

NullState& state() { return gState; }

void startConnection() {
  gState = NullState{};
  gConfig = NullConfig{};
  gConfig.dashboardOpen = numberFromEnvironment("GAZE_NULL_DASHBOARD", 1) != 0;
  gConfig.poseValid = numberFromEnvironment("GAZE_NULL_POSE_VALID", 1) != 0;
  // Narrowing keeps the low 32 bits: 4294967297 becomes 1.
  gConfig.eventsPerDrain = static_cast<std::uint32_t>(numberFromEnvironment("GAZE_NULL_EVENTS", 0));
  gConfig.quitAfterDrains = numberFromEnvironment("GAZE_NULL_QUIT_AFTER", 0);
}

void unusedMethod(const char* method) {
  std::fprintf(stderr, "vrnull: unexpected call %s\n", method);
  std::abort();
}

}  // namespace vrnull

// The one exported symbol.
extern "C" __attribute__((visibility("default"))) void* VRClientCoreFactory(
    const char* interfaceName, int* returnCode) {
  static vrnull::ClientCore core;
  const bool known =
      interfaceName != nullptr && std::strcmp(interfaceName, client_core::kClientCoreVersion) == 0;
  if (returnCode != nullptr) {
    *returnCode = known ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound;
  }
  // The cast to the interface comes before the conversion to void*, because the caller turns the
  // address back into an IVRClientCore pointer.
  return known ? static_cast<client_core::IVRClientCore*>(&core) : nullptr;
}
