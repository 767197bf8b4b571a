// Gives each overlay its picture: the runtime reads the file itself, so all we hand it is an
// absolute UTF-8 path it can open, after making sure something is there to read.
#include "vr/overlay_images.h"

#include <new>
#include <string>

#include "core/output_lines.h"
#include "platform/file_path.h"
#include "platform/log_file.h"
#include "platform/program_path.h"
#include "vr/vr_runtime.h"

namespace {

// One line naming the picture as the user wrote it, followed by the system's reason if it gave one.
void writePathProblem(const char* text, const char* relativePath, const std::string& reason) {
  try {
    std::string detail = relativePath;
    if (!reason.empty()) {
      detail += ": ";
      detail += reason;
    }
    writeErrLine(text, detail.c_str());
  } catch (const std::bad_alloc&) {
    writeErrLine(text, relativePath);
  }
}

// Where the picture is when nothing lies at `relativePath` under the working directory: under
// the program's own folder. kAbsent there too, or when the program's folder cannot be had.
platform::PathStatus findBesideProgram(const char* relativePath, std::string& absolutePath,
                                       std::string& reason) {
  std::string ignored;
  if (!platform::pathBesideProgramUtf8(relativePath, absolutePath, ignored)) {
    return platform::PathStatus::kAbsent;
  }
  return platform::queryPathExists(absolutePath.c_str(), reason);
}

bool setOverlayImage(const OverlaySlot& slot, const char* relativePath, const char* refusedText) {
  vr::IVROverlay* overlay = overlayInterface();
  if (overlay == nullptr) {
    return false;
  }

  std::string reason;
  std::string absolutePath;
  platform::PathStatus status = platform::queryPathExists(relativePath, reason);
  const bool underWorkingDirectory = status == platform::PathStatus::kPresent;
  if (status == platform::PathStatus::kAbsent) {
    status = findBesideProgram(relativePath, absolutePath, reason);
  }
  switch (status) {
    case platform::PathStatus::kPresent:
      break;
    case platform::PathStatus::kAbsent:
      writeErrLine("Image file not found: ", relativePath);
      return false;
    case platform::PathStatus::kError:
      // Not the same as absent: the file may well be there, so say why we could not look.
      writePathProblem("Cannot check image file: ", relativePath, reason);
      return false;
  }

  if (underWorkingDirectory && !platform::absolutePathUtf8(relativePath, absolutePath, reason)) {
    writePathProblem("Cannot resolve image file path: ", relativePath, reason);
    return false;
  }
  platform::preferRuntimeReadablePath(absolutePath);
  platform::writeLogLine(underWorkingDirectory ? "Picture found under the working directory: "
                                               : "Picture found beside the program: ",
                         absolutePath);

  const vr::EVROverlayError error = overlay->SetOverlayFromFile(slot.handle, absolutePath.c_str());
  if (error != vr::VROverlayError_None) {
    writeErrLine(refusedText, overlay->GetOverlayErrorNameFromEnum(error));
    return false;
  }
  overlay->SetOverlayWidthInMeters(slot.handle, slot.widthMeters);
  return true;
}

}  // namespace

bool setCursorImage(GazeOverlayApp& app) {
  return setOverlayImage(app.cursor, kCursorImagePath, "Error setting cursor texture: ");
}

bool setTargetImage(GazeOverlayApp& app) {
  return setOverlayImage(app.target, kTargetImagePath, "Error setting target texture: ");
}
