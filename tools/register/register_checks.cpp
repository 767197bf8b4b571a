// The checks of --status that need no runtime.
#include "tools/register/register_checks.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "core/gaze_block_layout.h"
#include "core/picture_paths.h"
#include "core/utf8_path.h"
#include "gaze/held_block.h"
#include "platform/file_path.h"
#include "platform/program_path.h"
#include "platform/shared_memory.h"
#include "tools/register/register_app_key.h"

namespace {

namespace fs = std::filesystem;

// The first `bytes` bytes of the file at `path` (fewer when it is shorter), or false with why not
// in `problem`. Opened as the program opens the gaze block: without waiting, regular files only,
// so that a FIFO or a device in the file's place cannot hang the tool.
bool readStart(const std::string& path, std::size_t bytes, std::string& head,
               std::string& problem) {
  // Carries the platform's reason from the call to whichever message needs it. It ends up in the
  // not-regular and unreadable texts, while an absent file needs no more than "is missing".
  std::string errorText;
  switch (platform::readFileStart(path.c_str(), bytes, head, errorText)) {
    case platform::FileReadStatus::kRead:
      return true;
    case platform::FileReadStatus::kAbsent:
      problem = "is missing";
      return false;
    case platform::FileReadStatus::kNotRegular:
      problem = "is not a regular file (" + errorText + ")";
      return false;
    // Leaves the switch for the general message below it, so every path that is not a successful
    // read fills `problem` and returns false.
    case platform::FileReadStatus::kError:
      break;
  }
  problem = "cannot be read: " + errorText;
  return false;
}

// Reads only the first eight bytes and compares them with the PNG signature, so a picture that is
// damaged further on still passes. The path in the text tells the user which file was looked at.
StatusCheck checkPicture(const ProgramFolder& folder, const char* relativePath) {
  // The relative path is written with one kind of separator in the source; make_preferred turns it
  // into the system's, so the path shown can be used as it stands.
  const std::string path = toUtf8((fromUtf8(folder.folder) / relativePath).make_preferred());
  StatusCheck check;
  std::string problem;
  static constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                                 '\r', '\n', 0x1A, '\n'};
  std::string head;
  if (readStart(path, kPngSignature.size(), head, problem)) {
    // readStart also succeeds on a file shorter than asked, and std::equal compares only as many
    // bytes as `head` holds. Without the length test first, a file of just the three bytes 0x89
    // 'P' 'N' would pass, and so would an empty one.
    if (head.size() < kPngSignature.size() ||
        !std::equal(head.begin(), head.end(), kPngSignature.begin(),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; })) {
      problem = "is not a PNG picture";
    } else {
      check.ok = true;
    }
  }
  check.text = std::string(relativePath) + (check.ok ? " is a PNG picture" : " " + problem) + " (" +
               path + ")";
  return check;
}

// The library's file name, or a versioned one after it ("libopenvr_api.so.1"), as a package
// ships a library under the name the programs ask the loader for.
StatusCheck checkClientLibrary(const ProgramFolder& folder) {
  const std::string name = platform::clientLibraryFileName();
  StatusCheck check;
  std::error_code error;
  // With the error code form, a folder that cannot be opened gives an empty range instead of an
  // exception, so that case ends in the "is missing" text below.
  for (const fs::directory_entry& entry : fs::directory_iterator(fromUtf8(folder.folder), error)) {
    const std::string file = toUtf8(entry.path().filename());
    // The dot belongs to the test: "libopenvr_api.so.1" passes for "libopenvr_api.so", but
    // "libopenvr_api.so-old" does not.
    if (file == name || file.starts_with(name + ".")) {
      check.ok = true;
      check.text = "the OpenVR client library " + file + " is beside the program";
      return check;
    }
  }
  const std::string path = toUtf8(fromUtf8(folder.folder) / name);
  check.text = "the OpenVR client library " + name + " is missing (" + path + ")";
  return check;
}

}  // namespace

// Works on the text of the path alone and asks the disk nothing, so the manifest named here need
// not exist. The results are absolute only when `programPath` is.
ProgramFolder programFolderOf(const std::string& programPath) {
  const fs::path program = fromUtf8(programPath);
  const fs::path folder = program.parent_path();
  return {toUtf8(folder), toUtf8(folder / kManifestFileName), toUtf8(program.filename())};
}

std::string manifestProblem(const std::string& manifestPath) {
  std::string problem;
  std::error_code error;
  // Asked before the file is opened, so that a folder in the manifest's place gets its own advice
  // and not the general words for something that is no regular file. If the question itself fails,
  // the answer is false and readStart finds the reason.
  if (fs::is_directory(fromUtf8(manifestPath), error)) {
    return "the manifest " + manifestPath +
           " is a folder, not a file: keep the manifest file beside gaze-overlay-register, as "
           "the package has it";
  }
  std::string head;
  // One byte is enough to tell a readable file from an empty one. The content is not parsed here;
  // a readable manifest with wrong content is left for the runtime to refuse.
  if (readStart(manifestPath, 1, head, problem)) {
    if (!head.empty()) return {};
    problem = "is empty";
  }
  return "the manifest " + manifestPath + " " + problem +
         ": keep it beside gaze-overlay-register, as the package has it";
}

StatusCheck checkGazeBlock() {
  StatusCheck check;
  const std::string name = std::string("the gaze block ") + kGazeBlockName;
  platform::BlockOwner owner;
  // Asks for the block by name and for at least kGazeBlockBytes. `owner` is passed on to the
  // wording together with the status.
  const platform::BlockStatus status =
      platform::queryBlock(kGazeBlockName, kGazeBlockBytes, &owner);
  check.ok = status == platform::BlockStatus::kUsable;
  check.text = name + " " + gazeBlockStatusWords(status, owner);
  // Only a block that is not there at all suggests that nothing publishes it, so the other states
  // go without this question.
  if (status == platform::BlockStatus::kAbsent) {
    check.text += ": is the eye tracker (or gaze-publish) running?";
  }
  return check;
}

// Each check runs whatever the ones before it found, so one --status shows all that is amiss. The
// order here is the order in the returned list.
std::vector<StatusCheck> checkProgramFolder(const ProgramFolder& folder) {
  std::vector<StatusCheck> checks;
  const std::string problem = manifestProblem(folder.manifestPath);
  checks.push_back(problem.empty()
                       ? StatusCheck{true, "the manifest " + folder.manifestPath + " is readable"}
                       : StatusCheck{false, problem});
  checks.push_back(checkPicture(folder, kCursorImagePath));
  checks.push_back(checkPicture(folder, kTargetImagePath));
  checks.push_back(checkClientLibrary(folder));
  return checks;
}
