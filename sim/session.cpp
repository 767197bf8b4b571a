// The session file, written by vrsim-session and read by the runtime in each application.
#include "sim/session.h"

#include <openvr.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/clock.h"
#include "platform/environment.h"

namespace sim {

namespace {

// Shares the state of a session between separate processes as a single word in a small file. The
// writer replaces or removes the file; readers open it afresh each time, and a missing file counts
// as no session, as does an unfamiliar word. watchSessionQuit turns the first look that no longer
// finds the running word into one queued quit event, with its throttle and its once-only flag kept
// in SimState.
constexpr char kSessionFileName[] = "vrsim_session";
constexpr char kRunningWord[] = "running";
constexpr char kQuittingWord[] = "quitting";
constexpr std::int64_t kCheckEveryNs = 50 * platform::kNsPerMs;

std::filesystem::path utf8Path(const std::string& text) {
  // The bytes are UTF-8. A path built from a plain char string would read them in the native
  // narrow encoding, which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::string sessionFilePath() {
  std::string folder;
  if (!platform::environmentUtf8("VR_CONFIG_PATH", folder)) return {};
  const std::u8string path = (utf8Path(folder) / kSessionFileName).u8string();
  return std::string(path.begin(), path.end());
}

SessionState readSessionState() {
  const std::string path = sessionFilePath();
  if (path.empty()) return SessionState::kNone;
  std::ifstream file(utf8Path(path));
  std::string word;
  // A file that did not open fails here too. Extraction stops at whitespace, so the newline after
  // the word is not part of the comparison.
  if (!(file >> word)) return SessionState::kNone;
  if (word == kRunningWord) return SessionState::kRunning;
  if (word == kQuittingWord) return SessionState::kQuitting;
  return SessionState::kNone;
}

bool writeSessionState(SessionState sessionState) {
  const std::string path = sessionFilePath();
  if (path.empty()) return false;
  const std::filesystem::path target = utf8Path(path);
  std::error_code error;
  if (sessionState == SessionState::kNone) {
    // Removing a file that is already gone sets no error, so ending a session twice succeeds.
    std::filesystem::remove(target, error);
    return !error;
  }
  // Written beside and renamed over, so that a reader never sees half a word.
  std::filesystem::path scratch = target;
  scratch += ".new";
  {
    std::ofstream file(scratch, std::ios::binary | std::ios::trunc);
    file << (sessionState == SessionState::kRunning ? kRunningWord : kQuittingWord) << '\n';
    // Closing flushes the buffered word, so a write that fails only now still shows in fail() and
    // the old file stays in place.
    file.close();
    if (file.fail()) return false;
  }
  std::filesystem::rename(scratch, target, error);
  return !error;
}

void watchSessionQuit(SimState& state) {
  if (!state.inSession || state.sessionQuitQueued) return;
  const std::int64_t now = platform::monotonicNowNs();
  if (now < state.nextSessionCheckNs) return;
  // Set before the read, whatever it finds: after a look at 100 ms, calls before 150 ms return
  // without opening the file.
  state.nextSessionCheckNs = now + kCheckEveryNs;
  if (readSessionState() == SessionState::kRunning) return;
  // A session that has gone without a word has ended too.
  state.sessionQuitQueued = true;
  state.events.push_back({vr::VREvent_Quit, 0});
}

}  // namespace sim
