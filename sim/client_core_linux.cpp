// How the OpenVR client library reaches this runtime on Linux: it loads
// <root>/bin/linux64/vrclient.so and asks VRClientCoreFactory for "IVRClientCore_003".
#include <cstring>

#include "client_core/client_core.h"
#include "sim/runtime.h"

namespace {

class ClientCore final : public client_core::IVRClientCore {
 public:
  vr::EVRInitError Init(vr::EVRApplicationType applicationType, const char* startupInfo) override {
    return sim::runtimeInit(applicationType, startupInfo);
  }
  void Cleanup() override { sim::runtimeCleanup(); }
  vr::EVRInitError IsInterfaceVersionValid(const char* interfaceVersion) override {
    return sim::runtimeIsInterfaceVersionValid(interfaceVersion);
  }
  void* GetGenericInterface(const char* nameAndVersion, vr::EVRInitError* error) override {
    return sim::runtimeGetGenericInterface(nameAndVersion, error);
  }
  bool BIsHmdPresent() override { return sim::runtimeIsHmdPresent(); }
  const char* GetEnglishStringForHmdError(vr::EVRInitError error) override {
    return sim::runtimeInitErrorText(error);
  }
  const char* GetIDForVRInitError(vr::EVRInitError error) override {
    return sim::runtimeInitErrorId(error);
  }
};

}  // namespace

// The one exported symbol. It also hands tests the control object under its own versioned name.
extern "C" __attribute__((visibility("default"))) void* VRClientCoreFactory(
    const char* interfaceName, int* returnCode) {
  void* object = nullptr;
  if (interfaceName != nullptr &&
      std::strcmp(interfaceName, client_core::kClientCoreVersion) == 0) {
    static ClientCore core;
    object = static_cast<client_core::IVRClientCore*>(&core);
  } else if (interfaceName != nullptr && std::strcmp(interfaceName, sim::kSimControlVersion) == 0) {
    object = sim::controlObject();
  }
  if (returnCode != nullptr) {
    *returnCode = object != nullptr ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound;
  }
  return object;
}
