// The runtime's answer to where it starts gaze-overlay, and the checks made on that answer.
#include "tools/register/register_launch.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/picture_paths.h"
#include "core/utf8_path.h"
#include "platform/file_path.h"
#include "tools/register/register_app_key.h"

namespace {

namespace fs = std::filesystem;

// One text property of the key, grown to the size the runtime says it needs; the runtime's
// error when it gives none, PropertyNotSet for an empty text.
vr::EVRApplicationError askText(vr::IVRApplications& applications,
                                vr::EVRApplicationProperty property, std::string& out) {
  // A first guess that saves a second call for ordinary paths. It must not be empty, as
  // buffer.back() is used below.
  std::vector<char> buffer(1024);
  // The size needed may change between two calls, so one retry might not do, and the limit keeps
  // the loop from running on. For a text that needs 1500 bytes, the first call reports 1500, the
  // buffer grows, and the second call reads it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    vr::EVRApplicationError error = vr::VRApplicationError_None;
    const uint32_t size = applications.GetApplicationPropertyString(
        kAppKey, property, buffer.data(), static_cast<uint32_t>(buffer.size()), &error);
    // Retries only when the buffer would really grow. A "too small" answer with a size that
    // already fits falls through to the next line and is returned as an error.
    if (error == vr::VRApplicationError_BufferTooSmall && size > buffer.size()) {
      buffer.resize(size);
      continue;
    }
    if (error != vr::VRApplicationError_None) return error;
    // Makes sure the text ends inside the buffer, since the assignment below reads up to the first
    // null character.
    buffer.back() = '\0';
    out = buffer.data();
    return out.empty() ? vr::VRApplicationError_PropertyNotSet : vr::VRApplicationError_None;
  }
  return vr::VRApplicationError_BufferTooSmall;
}

// Any answer other than kPresent counts as not there, including a path that could not be queried;
// the reason is not passed on.
bool present(const fs::path& path) {
  std::string ignored;
  return platform::queryPathExists(toUtf8(path).c_str(), ignored) == platform::PathStatus::kPresent;
}

}  // namespace

LaunchPlace askLaunchPlace(vr::IVRApplications& applications) {
  LaunchPlace place;
  place.error =
      askText(applications, vr::VRApplicationProperty_BinaryPath_String, place.binaryPath);
  // Without the binary path the working directory is of no use, so the second question is not
  // asked and `error` keeps the reason for the caller's message.
  if (place.error != vr::VRApplicationError_None) {
    place.binaryPath.clear();
    return place;
  }
  // A missing working directory is normal and leaves `error` at None, which speaks only of
  // `binaryPath`. Callers see it as an empty string.
  if (askText(applications, vr::VRApplicationProperty_WorkingDirectory_String,
              place.workingDirectory) != vr::VRApplicationError_None) {
    place.workingDirectory.clear();
  }
  return place;
}

std::string folderOfFile(const std::string& path) { return toUtf8(fromUtf8(path).parent_path()); }

bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  // Asks the file system first, so that two spellings or a link to the same folder match. When it
  // cannot compare them, for example because both folders are gone, the normalized texts decide:
  // /a/./b and /a/b are then the same.
  const bool same = fs::equivalent(fromUtf8(a), fromUtf8(b), error);
  if (!error) return same;
  return fromUtf8(a).lexically_normal() == fromUtf8(b).lexically_normal();
}

bool folderIsThere(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fromUtf8(path), error);
}

StatusCheck checkPicturesFromLaunchPlace(const LaunchPlace& place) {
  std::error_code error;
  // Follows links to the real file, so a program started through a link is judged by the folder
  // its binary really lies in.
  fs::path binary = fs::canonical(fromUtf8(place.binaryPath), error);
  // canonical fails for a path that does not exist, such as one in a folder moved away. The path
  // as registered is used then, and the check can still name where it looked.
  if (error) binary = fromUtf8(place.binaryPath);
  const fs::path besideProgram = binary.parent_path();
  const fs::path start =
      place.workingDirectory.empty() ? besideProgram : fromUtf8(place.workingDirectory);
  StatusCheck check{true, {}};
  std::string missing;
  for (const char* picture : {kCursorImagePath, kTargetImagePath}) {
    const fs::path relative = fs::path(picture).make_preferred();
    // Each picture is looked up on its own, and one of the two places is enough, so one may lie
    // under the working directory and the other beside the program.
    if (present(start / relative) || present(besideProgram / relative)) continue;
    check.ok = false;
    // Joins the names into a phrase: one missing picture gives its path alone, two give "first and
    // second".
    missing += missing.empty() ? picture : std::string(" and ") + picture;
  }
  const std::string where = "the VR runtime starts gaze-overlay in " + toUtf8(start);
  check.text = check.ok ? where + "; it finds its pictures from there"
                        : where + "; from there it finds no " + missing + " (looked in " +
                              toUtf8(start) + " and beside " + toUtf8(binary) + ")";
  return check;
}

std::string toolCommand(const std::string& folder, const std::string& toolName,
                        const char* option) {
  // The quotes keep a folder with spaces in one piece, and the option stays outside them: "/opt/my
  // tools/gaze-overlay-register" --remove.
  std::string command = "\"" + toUtf8(fromUtf8(folder) / fromUtf8(toolName)) + "\"";
  if (option != nullptr) command += std::string(" ") + option;
  return command;
}
