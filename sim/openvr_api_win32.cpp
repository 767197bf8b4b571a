// The stand-in runtime as a Windows client library: openvr_api.dll with the SDK's C entry points,
// for tests of the Windows program. It holds the runtime itself instead of loading one, and keeps
// the client library's rules around it: an Init that fails leaves nothing loaded, the init token
// goes up on each successful Init and on each shutdown, and while nothing is loaded the interface
// calls answer "not initialised" and the error texts are the library's own.
#include <openvr.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/win32_text.h"
#include "platform/windows_lean.h"
#include "sim/names.h"
#include "sim/render/frames.h"
#include "sim/runtime.h"

namespace {

bool gLoaded = false;
std::uint32_t gInitToken = 0;

// "VRInitError_Init_HmdNotFound" (108) becomes "Hmd Not Found (108)": the words of the code's
// name after its category, as the library says it when no runtime is there to ask.
const char* libraryErrorText(vr::EVRInitError error) {
  thread_local std::string text;
  const char* id = sim::initErrorName(error);
  std::string words;
  if (id != nullptr) {
    const char* name = std::strrchr(id, '_');
    name = name != nullptr ? name + 1 : id;
    for (const char* c = name; *c != '\0'; ++c) {
      if (c != name && std::isupper(static_cast<unsigned char>(*c)) != 0) {
        words += ' ';
      }
      words += *c;
    }
  } else {
    words = "Unknown error";
  }
  text = words + " (" + std::to_string(static_cast<int>(error)) + ")";
  return text.c_str();
}

}  // namespace

// At process exit (a non-null `reserved`) the system has ended every other thread before it
// unloads the library, so the frame workers are gone and cannot be waited for.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
    render::framesAbandon();
  }
  return TRUE;
}

VR_INTERFACE std::uint32_t VR_CALLTYPE VR_InitInternal2(vr::EVRInitError* peError,
                                                        vr::EVRApplicationType eApplicationType,
                                                        const char* pStartupInfo) {
  const vr::EVRInitError error = sim::runtimeInit(eApplicationType, pStartupInfo);
  if (peError != nullptr) {
    *peError = error;
  }
  if (error != vr::VRInitError_None) {
    gLoaded = false;  // the library lets go of a runtime that refused to start
    return 0;
  }
  gLoaded = true;
  return ++gInitToken;
}

VR_INTERFACE void VR_CALLTYPE VR_ShutdownInternal() {
  if (gLoaded) {
    sim::runtimeCleanup();
    gLoaded = false;
  }
  ++gInitToken;
}

VR_INTERFACE bool VR_CALLTYPE VR_IsHmdPresent() { return sim::runtimeIsHmdPresent(); }

VR_INTERFACE bool VR_CALLTYPE VR_IsRuntimeInstalled() { return true; }

// The runtime lives in this DLL, so its folder is the DLL's.
VR_INTERFACE bool VR_GetRuntimePath(char* pchPathBuffer, std::uint32_t unBufferSize,
                                    std::uint32_t* punRequiredBufferSize) {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&VR_GetRuntimePath), &self);
  wchar_t widePath[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(self, widePath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return false;
  }
  if (wchar_t* slash = std::wcsrchr(widePath, L'\\'); slash != nullptr) {
    *slash = L'\0';
  }
  std::string path;
  if (!platform::win32::narrowToUtf8(widePath, path)) {
    return false;
  }
  const auto required = static_cast<std::uint32_t>(path.size() + 1);
  if (punRequiredBufferSize != nullptr) {
    *punRequiredBufferSize = required;
  }
  if (pchPathBuffer == nullptr || unBufferSize < required) {
    return false;
  }
  std::memcpy(pchPathBuffer, path.c_str(), required);
  return true;
}

VR_INTERFACE const char* VR_CALLTYPE VR_GetVRInitErrorAsSymbol(vr::EVRInitError error) {
  const char* id = gLoaded ? sim::runtimeInitErrorId(error) : sim::initErrorName(error);
  return id != nullptr ? id : "VRInitError_Unknown";
}

VR_INTERFACE const char* VR_CALLTYPE VR_GetVRInitErrorAsEnglishDescription(vr::EVRInitError error) {
  return gLoaded ? sim::runtimeInitErrorText(error) : libraryErrorText(error);
}

VR_INTERFACE void* VR_CALLTYPE VR_GetGenericInterface(const char* pchInterfaceVersion,
                                                      vr::EVRInitError* peError) {
  // The control object is there for tests before any Init, as the Linux factory hands it out.
  if (gLoaded || (pchInterfaceVersion != nullptr &&
                  std::strcmp(pchInterfaceVersion, sim::kSimControlVersion) == 0)) {
    return sim::runtimeGetGenericInterface(pchInterfaceVersion, peError);
  }
  if (peError != nullptr) {
    *peError = vr::VRInitError_Init_NotInitialized;
  }
  return nullptr;
}

VR_INTERFACE bool VR_CALLTYPE VR_IsInterfaceVersionValid(const char* pchInterfaceVersion) {
  return gLoaded &&
         sim::runtimeIsInterfaceVersionValid(pchInterfaceVersion) == vr::VRInitError_None;
}

VR_INTERFACE std::uint32_t VR_CALLTYPE VR_GetInitToken() { return gInitToken; }
