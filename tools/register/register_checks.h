// What --status finds beside the program and in the system, without the runtime: the files the
// program and the runtime need, and the gaze block. The program itself says none of this.
#pragma once

#include <string>
#include <vector>

struct StatusCheck {
  bool ok = false;
  std::string text;  // one line, e.g. "assets/gaze_cursor.png is a PNG picture"
};

// The paths the tool works with, all absolute UTF-8 with the system's separators.
struct ProgramFolder {
  std::string folder;        // where the program, this tool and their files lie
  std::string manifestPath;  // folder + kManifestFileName
  std::string toolName;      // this tool's own file name, for the commands it suggests
};

// The folder of the file at `programPath` and the manifest's path in it.
ProgramFolder programFolderOf(const std::string& programPath);

// Whether the manifest can be read: empty when it can, else one line that says why not.
std::string manifestProblem(const std::string& manifestPath);

// The manifest, both pictures (present, and PNG by their signature) and the client library in
// `folder`.
std::vector<StatusCheck> checkProgramFolder(const ProgramFolder& folder);

// The gaze block: there, at least its 64 bytes, readable by this user.
StatusCheck checkGazeBlock();
