// The log's own logic, the same on every system: the time before each line, the repeats folded
// into a count, the cap and the previous file, and the one line standard error gets when the file
// cannot be written.
#include "platform/log_file.h"

#include <charconv>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/environment.h"
#include "platform/log_file_os.h"
#include "platform/output_stream.h"

namespace platform {

namespace {

// A line as the log keeps it for the comparison with the next: as long as a printed line can be.
constexpr std::size_t kLineBytes = kMaxWholeWriteBytes;

struct LogState {
  std::mutex mutex;
  log_os::FileHandle file = log_os::kNoFile;
  std::string program;
  std::string path;
  std::uint64_t bytes = 0;
  char last[kLineBytes] = {};
  std::size_t lastBytes = 0;
  std::uint64_t repeats = 0;
};

LogState& logState() {
  static LogState state;
  return state;
}

// Appends as much of `part` as fits.
void append(char* out, std::size_t room, std::size_t& used, std::string_view part) {
  const std::size_t taken = part.size() < room - used ? part.size() : room - used;
  if (taken > 0) {
    std::memcpy(out + used, part.data(), taken);
    used += taken;
  }
}

// The log is given up: closed, and its reason said once on standard error, past the log.
void giveUp(LogState& state, std::string_view what, std::string_view reason) {
  log_os::closeFile(state.file);
  state.file = log_os::kNoFile;
  char line[kMaxWholeWriteBytes];
  std::size_t used = 0;
  const std::size_t room = sizeof line - 1;
  append(line, room, used, state.program);
  append(line, room, used, ": ");
  append(line, room, used, what);
  append(line, room, used, " ");
  append(line, room, used, state.path);
  if (!reason.empty()) {
    append(line, room, used, ": ");
    append(line, room, used, reason);
  }
  append(line, room, used, "; the run goes on without a log");
  line[used++] = '\n';
  writeWithoutWaiting(OutputStream::kErr, line, used);
}

std::string errorTextOf(SystemErrorCode code) {
  std::string text;
  setSystemErrorText(text, nullptr, code);
  return text;
}

// Opens the log's path again into the state after its file was let go; false after giving up.
bool reopen(LogState& state, std::string_view what) {
  std::uint64_t size = 0;
  std::string errorText;
  const log_os::OpenStatus status = log_os::openForAppend(state.path, state.file, size, errorText);
  if (status != log_os::OpenStatus::kOpen) {
    state.file = log_os::kNoFile;
    giveUp(
        state, what,
        status == log_os::OpenStatus::kTaken ? "another copy of the program took it" : errorText);
    return false;
  }
  state.bytes = size;
  return true;
}

// Starts the file over when `bytes` more would pass the cap: the full one becomes the previous.
// It is let go first, as Windows renames no file that is open without sharing its removal.
// False when the log had to be given up.
bool makeRoom(LogState& state, std::size_t bytes) {
  if (state.bytes + bytes <= kLogCapBytes) {
    return true;
  }
  log_os::closeFile(state.file);
  state.file = log_os::kNoFile;
  std::string errorText;
  if (!log_os::replaceFile(state.path, previousLogPath(state.path), errorText)) {
    // Someone may hold the previous file open for a moment: the next line tries again, and only
    // a file that keeps failing to move gives the log up before it grows far past its cap.
    if (state.bytes + bytes > 2 * kLogCapBytes) {
      giveUp(state, "cannot start the log over", errorText);
      return false;
    }
  }
  return reopen(state, "cannot start the log over");
}

// A log removed while open (where the system lets it be) is made again under its name; when that
// cannot be, the log ends.
bool keepNamed(LogState& state) {
  if (!log_os::nameRemoved(state.file)) {
    return true;
  }
  log_os::closeFile(state.file);
  state.file = log_os::kNoFile;
  return reopen(state, "the log was removed and cannot be made again:");
}

// Writes one line as the log holds it: the time, a space, the text, the line end.
void writeStamped(LogState& state, std::string_view text) {
  char line[kLineBytes + 64];
  std::size_t used = log_os::localTimeText(line, sizeof line);
  const std::size_t room = sizeof line;
  append(line, room, used, " ");
  append(line, room, used, text.substr(0, room - used - 2));
  append(line, room, used, log_os::lineEnd());
  if (!keepNamed(state) || !makeRoom(state, used)) {
    return;
  }
  SystemErrorCode error{};
  if (!log_os::writeAll(state.file, line, used, error)) {
    giveUp(state, "cannot write the log", errorTextOf(error));
    return;
  }
  state.bytes += used;
}

void writeRepeats(LogState& state) {
  char count[24] = {};
  const std::to_chars_result end = std::to_chars(count, count + sizeof count, state.repeats);
  char line[96] = {};
  std::size_t used = 0;
  append(line, sizeof line, used, "(the line before came ");
  append(line, sizeof line, used,
         std::string_view(count, static_cast<std::size_t>(end.ptr - count)));
  append(line, sizeof line, used, state.repeats == 1 ? " more time)" : " more times)");
  state.repeats = 0;
  writeStamped(state, std::string_view(line, used));
}

}  // namespace

LogOpenResult openLog(const char* program, const std::string& pathUtf8, std::string& errorText) {
  closeLog();
  log_os::prepareLocalTime();
  LogState& state = logState();
  log_os::FileHandle file = log_os::kNoFile;
  std::uint64_t size = 0;
  switch (log_os::openForAppend(pathUtf8, file, size, errorText)) {
    case log_os::OpenStatus::kOpen:
      break;
    case log_os::OpenStatus::kTaken:
      return LogOpenResult::kTakenByAnother;
    case log_os::OpenStatus::kFailed:
      return LogOpenResult::kFailed;
  }
  try {
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.program = program;
    state.path = pathUtf8;
    state.file = file;
    state.bytes = size;
    state.lastBytes = 0;
    state.repeats = 0;
  } catch (const std::bad_alloc&) {
    log_os::closeFile(file);
    errorText = "out of memory";
    return LogOpenResult::kFailed;
  }
  return LogOpenResult::kOpen;
}

void writeLogLine(std::string_view text, std::string_view detail) {
  LogState& state = logState();
  const std::lock_guard<std::mutex> lock(state.mutex);
  if (state.file == log_os::kNoFile) {
    return;
  }
  char line[kLineBytes];
  std::size_t used = 0;
  append(line, sizeof line, used, text);
  append(line, sizeof line, used, detail);
  if (used == state.lastBytes && std::memcmp(line, state.last, used) == 0) {
    if (++state.repeats >= kLogRepeatCap) {
      writeRepeats(state);
    }
    return;
  }
  if (state.repeats > 0) {
    writeRepeats(state);
  }
  std::memcpy(state.last, line, used);
  state.lastBytes = used;
  writeStamped(state, std::string_view(line, used));
}

bool logKept() {
  LogState& state = logState();
  const std::lock_guard<std::mutex> lock(state.mutex);
  return state.file != log_os::kNoFile;
}

void writeLogLines(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    writeLogLine(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

void closeLog() {
  LogState& state = logState();
  const std::lock_guard<std::mutex> lock(state.mutex);
  if (state.file == log_os::kNoFile) {
    return;
  }
  if (state.repeats > 0) {
    writeRepeats(state);
  }
  log_os::closeFile(state.file);
  state.file = log_os::kNoFile;
}

bool defaultLogFolderUtf8(std::string& out, std::string& errorText) try {
  if (!log_os::stateFolderUtf8(out, errorText)) {
    return false;
  }
  if (out.back() != '/' && out.back() != log_os::pathSeparator()) {
    out += log_os::pathSeparator();
  }
  out += "gaze-overlay";
  return true;
} catch (const std::bad_alloc&) {
  errorText = "out of memory";
  return false;
}

LogPlace programLogPathUtf8(const char* program, std::string& out, std::string& errorText) try {
  std::string folder;
  if (environmentUtf8(kLogFolderVariable, folder)) {
    if (folder == "none") {
      out.clear();
      return LogPlace::kOff;
    }
  } else if (!defaultLogFolderUtf8(folder, errorText)) {
    out.clear();
    return LogPlace::kUnknown;
  }
  out = folder;
  if (out.back() != '/' && out.back() != log_os::pathSeparator()) {
    out += log_os::pathSeparator();
  }
  out += program;
  out += ".log";
  return LogPlace::kFile;
} catch (const std::bad_alloc&) {
  errorText = "out of memory";
  return LogPlace::kUnknown;
}

std::string previousLogPath(const std::string& logPathUtf8) { return logPathUtf8 + ".1"; }

}  // namespace platform
