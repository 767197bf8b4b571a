// The applications interface ("IVRApplications_007"): registering manifests, auto-launch and where
// a registered program would start, as a registration tool uses them; every other method is
// recorded as unexpected and refused.
#include <algorithm>
#include <cstring>

#include "sim/app_registry.h"
#include "sim/call_support.h"
#include "sim/names.h"
#include "sim/png_image.h"
#include "sim/runtime.h"
#include "sim/trace.h"

namespace sim {

namespace {

using namespace vr;

// Answers registration calls from the application list in SimState, which holds saved and
// temporary entries side by side. Methods that work on the list load the registry first, find or
// edit entries, save the registry file only when an edit concerned a non-temporary entry, and
// record the call last, with its final answer. Lookup by key gives a pointer into the list itself,
// so it holds only until entries are added or erased; a null key finds nothing. Methods outside
// registration go through the helpers for unexpected calls.
AppRegistration* findApplication(SimState& state, const char* key) {
  if (key == nullptr) return nullptr;
  for (AppRegistration& app : state.applications) {
    if (app.appKey == key) return &app;
  }
  return nullptr;
}

// Keeps the registry file in step; a runtime that cannot keep a registration says so.
EVRApplicationError saved(SimState& state, bool changedSaved) {
  if (changedSaved && !saveRegistry(state)) return VRApplicationError_IPCFailed;
  return VRApplicationError_None;
}

// A method of this interface the product does not use, with an error out-parameter.
template <class T>
T unexpectedWithError(const char* method, EVRApplicationError* error, T value) {
  // The out-parameter is optional; a caller that passes null still gets the plain return value.
  if (error != nullptr) *error = VRApplicationError_NotImplemented;
  return unexpected(method, value);
}

// Fixes the return type and the error, so that a declaration below needs only the method's name
// and parameter types. Each pure virtual method of the interface needs an override, or the class
// could not be instantiated.
#define SIM_NOT_IMPLEMENTED(name, ...) \
  SIM_UNEXPECTED(EVRApplicationError, name, VRApplicationError_NotImplemented, __VA_ARGS__)

class SimApplications final : public IVRApplications {
 public:
  // Reads the manifest into a list of its own and touches the registered applications only once
  // that has succeeded, so a bad path or an unreadable manifest leaves them as they were.
  EVRApplicationError AddApplicationManifest(const char* path, bool temporary) override {
    SimState& state = stateNow();
    loadRegistry(state);
    EVRApplicationError error = VRApplicationError_None;
    std::vector<AppRegistration> added;
    // Entries are matched by the text of their manifest path, and a relative path would name
    // different files for processes started in different folders.
    if (path == nullptr || !isAbsolutePath(path)) {
      error = VRApplicationError_InvalidParameter;
    } else {
      error = readManifest(path, added);
    }
    if (error == VRApplicationError_None) {
      // The manifest replaces what it registered before, and takes over its keys from any other
      // manifest: registering again after moving the folder must work. A key keeps its
      // auto-launch setting either way.
      bool changedSaved = !temporary;
      // This has to run before the erase below: the setting is copied from the old entry, which is
      // gone afterwards. A key without an old entry keeps what readManifest gave it.
      for (AppRegistration& app : added) {
        if (const AppRegistration* old = findApplication(state, app.appKey.c_str());
            old != nullptr) {
          app.autoLaunch = old->autoLaunch;
        }
        app.temporary = temporary;
      }
      // An entry goes for either of two reasons. If this path registered x and y before and now
      // lists only x, y goes because of its path; if another manifest held x, that entry goes
      // because of its key.
      std::erase_if(state.applications, [&](const AppRegistration& app) {
        const bool replaced =
            app.manifestPath == path ||
            std::any_of(added.begin(), added.end(),
                        [&](const AppRegistration& a) { return a.appKey == app.appKey; });
        // A temporary registration can push out a saved entry. The registry file is then out of
        // date although nothing lasting was added, so it has to be saved all the same.
        if (replaced && !app.temporary) changedSaved = true;
        return replaced;
      });
      // Inserted only after the erase, since the key test above would match the new entries as
      // well and remove them again.
      state.applications.insert(state.applications.end(), added.begin(), added.end());
      error = saved(state, changedSaved);
    }
    if (recording(state)) {
      recordCall(state, "AddApplicationManifest", 0, argList(path, temporary), argText(error));
    }
    return error;
  }

  // Removes by manifest path, not by key, so all applications of one manifest go together. A path
  // that registered nothing is no error: no entry matches, nothing is saved and the answer is
  // VRApplicationError_None.
  EVRApplicationError RemoveApplicationManifest(const char* path) override {
    SimState& state = stateNow();
    loadRegistry(state);
    EVRApplicationError error = VRApplicationError_None;
    if (path == nullptr || !isAbsolutePath(path)) {
      error = VRApplicationError_InvalidParameter;
    } else {
      bool changedSaved = false;
      std::erase_if(state.applications, [&](const AppRegistration& app) {
        const bool removed = app.manifestPath == path;
        // Temporary entries alone do not make the file stale, so removing only those skips the
        // save.
        if (removed && !app.temporary) changedSaved = true;
        return removed;
      });
      error = saved(state, changedSaved);
    }
    if (recording(state)) {
      recordCall(state, "RemoveApplicationManifest", 0, argList(path), argText(error));
    }
    return error;
  }

  bool IsApplicationInstalled(const char* key) override {
    SimState& state = stateNow();
    loadRegistry(state);
    // A null key finds no entry and so reads as not installed; this method has no way to report an
    // error.
    const bool installed = findApplication(state, key) != nullptr;
    if (recording(state)) {
      recordCall(state, "IsApplicationInstalled", 0, argList(key), argText(installed));
    }
    return installed;
  }

  EVRApplicationError SetApplicationAutoLaunch(const char* key, bool autoLaunch) override {
    SimState& state = stateNow();
    loadRegistry(state);
    // The lookup accepts a null key, so it can come before the check. The order of the checks
    // below matters: a null key also gives a null app and would otherwise be reported as an
    // unknown application.
    AppRegistration* app = findApplication(state, key);
    EVRApplicationError error = VRApplicationError_None;
    if (key == nullptr) {
      error = VRApplicationError_InvalidParameter;
    } else if (app == nullptr) {
      error = VRApplicationError_UnknownApplication;
    } else if (!app->dashboardOverlay) {
      // Auto-launch is for dashboard overlay applications only.
      error = VRApplicationError_InvalidApplication;
    } else {
      // Compared before the assignment, which would make the two equal. Setting the value an
      // application already has, or changing a temporary one, leaves the registry file alone.
      const bool changed = app->autoLaunch != autoLaunch;
      app->autoLaunch = autoLaunch;
      error = saved(state, changed && !app->temporary);
    }
    if (recording(state)) {
      recordCall(state, "SetApplicationAutoLaunch", 0, argList(key, autoLaunch), argText(error));
    }
    return error;
  }

  bool GetApplicationAutoLaunch(const char* key) override {
    SimState& state = stateNow();
    loadRegistry(state);
    const AppRegistration* app = findApplication(state, key);
    // False for an unknown key as well as for a known application with the setting off;
    // IsApplicationInstalled tells the two apart.
    const bool autoLaunch = app != nullptr && app->autoLaunch;
    if (recording(state)) {
      recordCall(state, "GetApplicationAutoLaunch", 0, argList(key), argText(autoLaunch));
    }
    return autoLaunch;
  }

  const char* GetApplicationsErrorNameFromEnum(EVRApplicationError error) override {
    SimState& state = stateNow();
    const char* name = applicationErrorName(error);
    // Callers get a C string they can print, so a value without a name is answered with a fixed
    // text instead of null.
    if (name == nullptr) name = "VRApplicationError_Unknown";
    if (recording(state)) {
      recordCall(state, "GetApplicationsErrorNameFromEnum", 0, argList(error), argText(name));
    }
    return name;
  }

  SIM_UNEXPECTED(uint32_t, GetApplicationCount, 0u)
  SIM_NOT_IMPLEMENTED(GetApplicationKeyByIndex, uint32_t, char*, uint32_t)
  SIM_NOT_IMPLEMENTED(GetApplicationKeyByProcessId, uint32_t, char*, uint32_t)
  SIM_NOT_IMPLEMENTED(LaunchApplication, const char*)
  SIM_NOT_IMPLEMENTED(LaunchTemplateApplication, const char*, const char*, const AppOverrideKeys_t*,
                      uint32_t)
  SIM_NOT_IMPLEMENTED(LaunchApplicationFromMimeType, const char*, const char*)
  SIM_NOT_IMPLEMENTED(LaunchDashboardOverlay, const char*)
  SIM_UNEXPECTED(bool, CancelApplicationLaunch, false, const char*)
  SIM_NOT_IMPLEMENTED(IdentifyApplication, uint32_t, const char*)
  SIM_UNEXPECTED(uint32_t, GetApplicationProcessId, 0u, const char*)

  // Answers where the runtime would start a registered program; every other property is
  // unexpected. The answer is the size the value needs with its NUL, written only when it fits.
  uint32_t GetApplicationPropertyString(const char* key, EVRApplicationProperty property,
                                        char* buffer, uint32_t bufferLength,
                                        EVRApplicationError* errorOut) override {
    // Other properties are turned away before the registry is loaded and before the buffer is
    // touched.
    if (property != VRApplicationProperty_WorkingDirectory_String &&
        property != VRApplicationProperty_BinaryPath_String) {
      return unexpectedWithError("GetApplicationPropertyString", errorOut, 0u);
    }
    SimState& state = stateNow();
    loadRegistry(state);
    const AppRegistration* app = findApplication(state, key);
    EVRApplicationError error = VRApplicationError_None;
    uint32_t size = 0;
    // Emptied up front, so that each failure below leaves an empty string in a buffer with room
    // for at least one byte.
    if (buffer != nullptr && bufferLength > 0) buffer[0] = '\0';
    if (key == nullptr) {
      error = VRApplicationError_InvalidParameter;
    } else if (app == nullptr) {
      error = VRApplicationError_UnknownApplication;
    } else {
      const std::string& value = property == VRApplicationProperty_WorkingDirectory_String
                                     ? app->workingDirectory
                                     : app->binaryPath;
      if (value.empty()) {
        error = VRApplicationError_PropertyNotSet;
      } else {
        // A value of 10 bytes gives 11. A caller can pass a null buffer with length 0, get 11
        // together with VRApplicationError_BufferTooSmall, allocate that much and call again; a
        // length of 10 copies nothing.
        size = static_cast<uint32_t>(value.size() + 1);
        if (buffer == nullptr || bufferLength < size) {
          error = VRApplicationError_BufferTooSmall;
        } else {
          // The size includes the NUL that c_str() supplies, so the copy is terminated.
          std::memcpy(buffer, value.c_str(), size);
        }
      }
    }
    if (errorOut != nullptr) *errorOut = error;
    if (recording(state)) {
      // The trace shows the property as a number and the buffer length offered, but not the text
      // handed out.
      recordCall(state, "GetApplicationPropertyString", 0,
                 argList(key, static_cast<int32_t>(property), bufferLength), argText(error));
    }
    return size;
  }
  bool GetApplicationPropertyBool(const char*, EVRApplicationProperty,
                                  EVRApplicationError* error) override {
    return unexpectedWithError("GetApplicationPropertyBool", error, false);
  }
  uint64_t GetApplicationPropertyUint64(const char*, EVRApplicationProperty,
                                        EVRApplicationError* error) override {
    return unexpectedWithError("GetApplicationPropertyUint64", error, uint64_t{0});
  }

  SIM_NOT_IMPLEMENTED(SetDefaultApplicationForMimeType, const char*, const char*)
  SIM_UNEXPECTED(bool, GetDefaultApplicationForMimeType, false, const char*, char*, uint32_t)
  SIM_UNEXPECTED(bool, GetApplicationSupportedMimeTypes, false, const char*, char*, uint32_t)
  SIM_UNEXPECTED(uint32_t, GetApplicationsThatSupportMimeType, 0u, const char*, char*, uint32_t)
  SIM_UNEXPECTED(uint32_t, GetApplicationLaunchArguments, 0u, uint32_t, char*, uint32_t)
  SIM_NOT_IMPLEMENTED(GetStartingApplication, char*, uint32_t)
  SIM_UNEXPECTED(EVRSceneApplicationState, GetSceneApplicationState, EVRSceneApplicationState_None)
  SIM_NOT_IMPLEMENTED(PerformApplicationPrelaunchCheck, const char*)
  SIM_UNEXPECTED(const char*, GetSceneApplicationStateNameFromEnum, "", EVRSceneApplicationState)
  SIM_NOT_IMPLEMENTED(LaunchInternalProcess, const char*, const char*, const char*)
  SIM_UNEXPECTED(uint32_t, GetCurrentSceneProcessId, 0u)
};

}  // namespace

IVRApplications* applicationsInterface() {
  // Built on the first call and kept until the process ends, so the pointer stays good between
  // calls. The class has no fields; what it works on comes from stateNow().
  static SimApplications applications;
  return &applications;
}

}  // namespace sim
