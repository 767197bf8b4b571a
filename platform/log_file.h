// The program's log file: every line it prints, with the time, appended to a file of its own that
// is capped in size with one previous file kept. Writing to it never stops or slows the program:
// a line that cannot go to the file costs one line on standard error, and the log is off from
// then on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The size at which the log starts over: the full file becomes "<file>.1" (one previous file).
inline constexpr std::uint64_t kLogCapBytes = 1u << 20;

// The same line printed again and again is written once, then counted; the count is written
// when another line comes, and at this many repeats, so a line printed each pass never fills
// the log and still shows that it goes on.
inline constexpr std::uint64_t kLogRepeatCap = 1000;

// The environment variable that moves every program's log to another folder, or turns the logs
// off with the value "none".
inline constexpr char kLogFolderVariable[] = "GAZE_OVERLAY_LOG_DIR";

enum class LogOpenResult {
  kOpen,            // this process writes the log
  kTakenByAnother,  // another running copy of the program writes it; this one writes none
  kFailed,          // no log, reason in the error text
};

// Opens `pathUtf8` to append this process's lines to, making its folder when missing, and holds
// it against a second copy of the program; `program` names the program in the line standard
// error gets should the log fail later. Replaces a log opened before. Not thread-safe with
// itself; lines may be written from any thread meanwhile.
LogOpenResult openLog(const char* program, const std::string& pathUtf8, std::string& errorText);

// Appends one line, the time before it, when a log is open. No allocation; a system call or two
// only when the line differs from the one before (see kLogRepeatCap). Thread-safe.
void writeLogLine(std::string_view text, std::string_view detail = {});

// Whether this process writes a log now, so that a fact only the log wants is looked up for it
// alone.
bool logKept();

// Appends each line of `text` (lines ended by '\n') as writeLogLine does.
void writeLogLines(std::string_view text);

// Writes what is left of a repeated line's count and closes the log.
void closeLog();

// Where the programs' logs lie unless kLogFolderVariable says otherwise:
// %LOCALAPPDATA%\gaze-overlay on Windows, $XDG_STATE_HOME/gaze-overlay (by default
// ~/.local/state/gaze-overlay) elsewhere. False, with the reason, when the environment names none.
bool defaultLogFolderUtf8(std::string& out, std::string& errorText);

enum class LogPlace { kFile, kOff, kUnknown };

// Where `program`'s log goes with the environment as it is: kFile with its path in `out`, kOff
// when kLogFolderVariable is "none", kUnknown (with the reason) when no folder can be had.
LogPlace programLogPathUtf8(const char* program, std::string& out, std::string& errorText);

// The previous file kept beside a log at `logPathUtf8`.
std::string previousLogPath(const std::string& logPathUtf8);

}  // namespace platform

namespace platform {

// Where a program's log is asked to go: where the environment puts it, a file of its own
// choosing (a tool's --log FILE), or nowhere.
struct LogChoice {
  enum class Kind { kEnvironment, kFile, kOff };
  Kind kind = Kind::kEnvironment;
  std::string pathUtf8;  // for kFile
};

// Opens `program`'s log as `choice` says and starts it with the facts a helper asks first: the
// program and its version, its path, the working directory. A log that cannot be opened costs one
// line on standard error; a log another running copy of the program holds is left to it, without
// a word. Returns whether this process writes a log.
bool startProgramLog(const char* program, const LogChoice& choice);

}  // namespace platform
