// The client core interface ("IVRClientCore_003") through which the OpenVR client library on Linux
// drives a runtime it loaded: every runtime of ours implements it.
#pragma once

#include <openvr.h>

namespace client_core {

inline constexpr char kClientCoreVersion[] = "IVRClientCore_003";

// Called through its vtable: the order of the methods is the contract.
class IVRClientCore {
 public:
  virtual vr::EVRInitError Init(vr::EVRApplicationType applicationType,
                                const char* startupInfo) = 0;
  virtual void Cleanup() = 0;
  virtual vr::EVRInitError IsInterfaceVersionValid(const char* interfaceVersion) = 0;
  virtual void* GetGenericInterface(const char* nameAndVersion, vr::EVRInitError* error) = 0;
  virtual bool BIsHmdPresent() = 0;
  virtual const char* GetEnglishStringForHmdError(vr::EVRInitError error) = 0;
  virtual const char* GetIDForVRInitError(vr::EVRInitError error) = 0;

 protected:
  ~IVRClientCore() = default;
};

}  // namespace client_core
