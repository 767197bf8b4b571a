// The log's first lines, written by every program that keeps one.
#include <new>
#include <string>

#include "platform/file_path.h"
#include "platform/log_file.h"
#include "platform/output_stream.h"
#include "platform/program_path.h"

namespace platform {

namespace {

// Settles the log's path, opens it and writes who is running, from where and in which folder.
// Being switched off or finding the log taken by another ends quietly with false, while a path
// that cannot be had or a failed open is also told on standard error through sayNoLog. That
// message is cut to 511 bytes of text plus the line end when it is longer than one whole write.
void sayNoLog(const char* program, const std::string& what) {
  std::string line = std::string(program) + ": " + what + "; the run goes on without a log\n";
  if (line.size() > kMaxWholeWriteBytes) {
    line.resize(kMaxWholeWriteBytes);  // the most one write takes whole, its line end kept
    line.back() = '\n';
  }
  writeWithoutWaiting(OutputStream::kErr, line.data(), line.size());
}

}  // namespace

bool startProgramLog(const char* program, const LogChoice& choice) try {
  std::string path;
  std::string errorText;
  if (choice.kind == LogChoice::Kind::kOff) {
    return false;
  }
  if (choice.kind == LogChoice::Kind::kFile) {
    if (!absolutePathUtf8(choice.pathUtf8.c_str(), path, errorText)) {
      sayNoLog(program, "cannot open the log " + choice.pathUtf8 + ": " + errorText);
      return false;
    }
  } else {
    switch (programLogPathUtf8(program, path, errorText)) {
      case LogPlace::kFile:
        break;
      case LogPlace::kOff:
        return false;
      case LogPlace::kUnknown:
        sayNoLog(program, "no folder for the log (" + errorText + ")");
        return false;
    }
  }
  switch (openLog(program, path, errorText)) {
    case LogOpenResult::kOpen:
      break;
    case LogOpenResult::kTakenByAnother:
      return false;
    case LogOpenResult::kFailed:
      sayNoLog(program, "cannot open the log " + path + ": " + errorText);
      return false;
  }
  writeLogLine(std::string(program) + " " + GAZE_OVERLAY_VERSION + " started");
  std::string where;
  // The condition runs before either branch is read, so errorText already holds this call's
  // reason.
  writeLogLine("program: ",
               programPathUtf8(where, errorText) ? where : "unknown (" + errorText + ")");
  if (absolutePathUtf8(".", where, errorText)) {
    // "/home/me/." is logged as "/home/me", while "/." has just two characters and stays, since
    // cutting it would leave nothing.
    if (where.size() > 2 && where.back() == '.') {
      where.resize(where.size() - 2);  // the "." asked for, and the separator before it
    }
    writeLogLine("working directory: ", where);
  } else {
    writeLogLine("working directory: unknown (", errorText + ")");
  }
  return true;
} catch (const std::bad_alloc&) {
  // sayNoLog builds strings and would need memory again, so this failure is silent.
  return false;
}

}  // namespace platform
