// Reading manifests, and the registry file that outlives the process.
#include "sim/app_registry.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "core/utf8_path.h"
#include "platform/environment.h"
#include "sim/png_image.h"

namespace sim {

namespace {

// Turns application manifests and the saved JSON registry into AppRegistration records, and writes
// the records back to the registry. Both kinds of file go through parseJson and readEntry, but one
// bad entry refuses a whole manifest, while a registry loses just that entry. The shared state is
// state.applications: loadRegistry replaces its non-temporary records with the file's, so changes
// must go through saveRegistry before the next load. With no registry path, load and save leave
// everything as it is, and registrations live in memory only.
constexpr char kRegistryFileName[] = "vrsim_applications.json";

// The manifest's binary for this system, e.g. "binary_path_linux"; CMake names it per stand-in.
constexpr char kBinaryPathField[] = GAZE_SIM_BINARY_PATH_FIELD;

// Where the program of `entry` would start, from the manifest at `manifestPath`; false when the
// entry's binary path is there but is not text.
bool readLaunchPaths(const Json::Value& entry, const std::string& manifestPath,
                     AppRegistration& app) {
  // Indexing a const value yields null for a missing member, so an absent path and an explicit
  // null both succeed and leave the app's paths untouched.
  const Json::Value& binary = entry[kBinaryPathField];
  if (binary.isNull()) return true;
  if (!binary.isString()) return false;
  if (binary.asString().empty()) return true;
  // A manifest /opt/demo/vr/app.json with "../bin/run" gives /opt/demo/bin/run, and /opt/demo/bin
  // as working directory. The path is worked out as text, so the program need not exist; an
  // absolute binary path replaces the manifest's folder.
  const std::filesystem::path path =
      (fromUtf8(manifestPath).parent_path() / fromUtf8(binary.asString()))
          .lexically_normal()
          .make_preferred();
  app.binaryPath = toUtf8(path);
  app.workingDirectory = toUtf8(path.parent_path());
  return true;
}

// The manifest's "arguments" for the program: text if given.
bool readArguments(const Json::Value& entry, AppRegistration& app) {
  const Json::Value& arguments = entry["arguments"];
  if (arguments.isNull()) return true;
  if (!arguments.isString()) return false;
  app.arguments = arguments.asString();
  return true;
}

// A text member of a registry entry, or empty when it has none.
std::string optionalText(const Json::Value& entry, const char* name) {
  // A member of the wrong type counts as missing here, whereas the manifest readers above refuse
  // it.
  const Json::Value& value = entry[name];
  return value.isString() ? value.asString() : std::string();
}

bool parseJson(const std::vector<unsigned char>& bytes, Json::Value& out) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Without this a repeated member would silently override the earlier one; with it the parse
  // fails.
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const char* begin = reinterpret_cast<const char*>(bytes.data());
  std::string errors;
  // Callers index the result by member name, which jsoncpp allows only on objects and null, so any
  // other root is refused here.
  return reader->parse(begin, begin + bytes.size(), &out, &errors) && out.isObject();
}

// One application entry of a manifest; false when it is not one.
bool readEntry(const Json::Value& entry, AppRegistration& out) {
  if (!entry.isObject() || !entry["app_key"].isString()) return false;
  out.appKey = entry["app_key"].asString();
  // The extra one leaves room for the terminating NUL within the runtime's key length.
  if (out.appKey.empty() || out.appKey.size() + 1 > vr::k_unMaxApplicationKeyLength) return false;
  const Json::Value& overlay = entry["is_dashboard_overlay"];
  if (!overlay.isNull() && !overlay.isBool()) return false;
  // A missing flag is null, which asBool turns into false.
  out.dashboardOverlay = overlay.asBool();
  return true;
}

void reportBrokenRegistry(const std::string& path, const char* why) {
  std::fprintf(stderr, "vrsim: registry file %s %s; read as empty\n", path.c_str(), why);
  std::fflush(stderr);
}

}  // namespace

// Gives the registry's path in UTF-8, or an empty string when there is no config folder; callers
// take empty as "no registry", not as an error.
std::string registryFilePath() {
  // Read wide on Windows: the narrow copy is in the system's code page, not UTF-8.
  std::string folder;
  if (!platform::environmentUtf8("VR_CONFIG_PATH", folder)) return {};
  const std::u8string path = (fromUtf8(folder) / kRegistryFileName).u8string();
  return std::string(path.begin(), path.end());
}

std::vector<AppRegistration> savedRegistrations() {
  std::vector<AppRegistration> saved;
  const std::string path = registryFilePath();
  if (path.empty()) return saved;
  std::error_code error;
  // No file yet is the normal first run, so it gives an empty list without a report; a failed
  // check ends the same way.
  if (!std::filesystem::exists(fromUtf8(path), error)) return saved;
  std::vector<unsigned char> bytes;
  Json::Value root;
  // The order matters: root is indexed only once parseJson has found it to be an object.
  if (!readFile(path.c_str(), bytes) || !parseJson(bytes, root) ||
      !root["applications"].isArray()) {
    reportBrokenRegistry(path, "cannot be read");
    return saved;
  }
  for (const Json::Value& entry : root["applications"]) {
    AppRegistration app;
    if (!readEntry(entry, app) || !entry["manifest"].isString() || !entry["auto_launch"].isBool()) {
      reportBrokenRegistry(path, "holds an entry that is not an application");
      continue;
    }
    // One registration a key, as the runtime keeps them; a second would shadow or be shadowed.
    if (std::any_of(saved.begin(), saved.end(),
                    [&app](const AppRegistration& held) { return held.appKey == app.appKey; })) {
      reportBrokenRegistry(path, "holds one application key twice");
      continue;
    }
    app.manifestPath = entry["manifest"].asString();
    app.autoLaunch = entry["auto_launch"].asBool();
    app.binaryPath = optionalText(entry, "binary_path");
    app.workingDirectory = optionalText(entry, "working_directory");
    app.arguments = optionalText(entry, "arguments");
    saved.push_back(std::move(app));
  }
  return saved;
}

void loadRegistry(SimState& state) {
  if (registryFilePath().empty()) return;
  // From here on only temporary records are left, so a key match below can only be with one of
  // those.
  std::erase_if(state.applications, [](const AppRegistration& app) { return !app.temporary; });
  std::vector<AppRegistration> saved = savedRegistrations();
  // A temporary registration of this process keeps its key.
  std::erase_if(saved, [&state](const AppRegistration& app) {
    return std::any_of(state.applications.begin(), state.applications.end(),
                       [&app](const AppRegistration& held) { return held.appKey == app.appKey; });
  });
  state.applications.insert(state.applications.end(), saved.begin(), saved.end());
}

// Rewrites the file whole from the state's non-temporary records, so entries that are only in the
// file are dropped. Returns true when there is no registry path, as there is nothing to save.
bool saveRegistry(const SimState& state) {
  const std::string path = registryFilePath();
  if (path.empty()) return true;
  Json::Value list(Json::arrayValue);
  for (const AppRegistration& app : state.applications) {
    if (app.temporary) continue;
    Json::Value entry(Json::objectValue);
    entry["app_key"] = app.appKey;
    entry["manifest"] = app.manifestPath;
    entry["is_dashboard_overlay"] = app.dashboardOverlay;
    entry["auto_launch"] = app.autoLaunch;
    // Empty texts are left out, and optionalText reads them back as empty.
    if (!app.binaryPath.empty()) entry["binary_path"] = app.binaryPath;
    if (!app.workingDirectory.empty()) entry["working_directory"] = app.workingDirectory;
    if (!app.arguments.empty()) entry["arguments"] = app.arguments;
    list.append(entry);
  }
  Json::Value root(Json::objectValue);
  root["applications"] = list;
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  // Written beside and renamed over, so a reader never sees half a file.
  const std::filesystem::path target = fromUtf8(path);
  std::filesystem::path scratch = target;
  // Appends to the file name, so the scratch file lies in the target's folder and the rename stays
  // within one file system.
  scratch += ".new";
  std::error_code error;
  {
    std::ofstream file(scratch, std::ios::binary | std::ios::trunc);
    file << Json::writeString(builder, root) << '\n';
    file.close();
    // Tested after close, which flushes, so a failed open, a failed write and a full disk at the
    // last flush all end here with the old registry untouched.
    if (file.fail()) {
      std::filesystem::remove(scratch, error);
      return false;
    }
  }
  std::filesystem::rename(scratch, target, error);
  if (error) {
    // A separate code, so that the clean-up cannot overwrite the rename's error, which the return
    // value needs.
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
  }
  return !error;
}

// Use `out` only when the result is None: an unreadable file leaves it as it was, while a bad
// entry leaves the entries read before it.
vr::EVRApplicationError readManifest(const char* path, std::vector<AppRegistration>& out) {
  std::vector<unsigned char> bytes;
  Json::Value root;
  if (!readFile(path, bytes) || !parseJson(bytes, root)) {
    return vr::VRApplicationError_InvalidManifest;
  }
  const Json::Value& list = root["applications"];
  if (!list.isArray() || list.empty()) return vr::VRApplicationError_InvalidManifest;
  std::set<std::string> keys;
  out.clear();
  for (const Json::Value& entry : list) {
    AppRegistration app;
    // readEntry must run first, as it fills the key that is inserted. Keys a, b, a fail at the
    // third entry, since the set already holds a.
    if (!readEntry(entry, app) || !keys.insert(app.appKey).second ||
        !readLaunchPaths(entry, path, app) || !readArguments(entry, app)) {
      return vr::VRApplicationError_InvalidManifest;
    }
    app.manifestPath = path;
    out.push_back(std::move(app));
  }
  return vr::VRApplicationError_None;
}

}  // namespace sim
