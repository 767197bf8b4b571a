// vrsim-session: the stand-in runtime started, as a user starts a VR runtime. It starts every
// registered application whose auto-launch is on, holds the session until a line or the end of
// standard input, then quits: every application connected during the session gets VREvent_Quit,
// and the session waits for them to end. Each application's output goes to
// $VR_LOG_PATH/<app key>.txt, its trace to $VR_LOG_PATH/<app key>.trace.jsonl.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "sim/app_registry.h"
#include "sim/session.h"
#include "tests/support/child_process.h"

namespace {

// Time an application has to end after the quit; a slow Wine start counts against it too.
constexpr auto kQuitGrace = std::chrono::seconds(20);

struct Started {
  std::string appKey;
  ChildProcess child;
};

void say(const std::string& line) {
  std::fprintf(stdout, "vrsim-session: %s\n", line.c_str());
  std::fflush(stdout);
}

// The manifest's arguments, split at spaces: the runtime's manifests pass plain words.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

}  // namespace

int main() {
  if (sim::sessionFilePath().empty() || !sim::writeSessionState(sim::SessionState::kRunning)) {
    std::fprintf(stderr, "vrsim-session: VR_CONFIG_PATH must name a folder it can write\n");
    return 2;
  }
  std::string logFolder;
  if (!platform::environmentUtf8("VR_LOG_PATH", logFolder)) logFolder = ".";
  std::vector<Started> started;
  int exitCode = 0;
  for (const sim::AppRegistration& app : sim::savedRegistrations()) {
    if (!app.autoLaunch || app.binaryPath.empty()) continue;
    std::vector<std::string> argv{app.binaryPath};
    for (std::string& word : words(app.arguments)) argv.push_back(std::move(word));
    // Each application's output and trace in files of their own, as a runtime keeps it from the
    // console: two processes appending to one trace could mix their lines.
    const std::string output = logFolder + "/" + app.appKey + ".txt";
    platform::setEnvironmentUtf8("GAZE_SIM_TRACE", logFolder + "/" + app.appKey + ".trace.jsonl");
    Started one{app.appKey, {}};
    if (!startChild(argv, output, one.child, app.workingDirectory)) {
      say("cannot start " + app.appKey + " (" + app.binaryPath + ")");
      exitCode = 1;
      continue;
    }
    say("started " + app.appKey + " (" + app.binaryPath + (app.arguments.empty() ? "" : " ") +
        app.arguments + "), output in " + output);
    started.push_back(std::move(one));
  }
  say("running; a line or the end of standard input quits");
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
  }
  sim::writeSessionState(sim::SessionState::kQuitting);
  say("quitting");
  for (Started& one : started) {
    const std::optional<int> code = waitForChild(one.child, kQuitGrace);
    if (code) {
      say(one.appKey + " ended with exit code " + std::to_string(*code));
    } else {
      say(one.appKey + " did not end after the quit and was stopped");
      exitCode = 1;
    }
  }
  sim::writeSessionState(sim::SessionState::kNone);
  return exitCode;
}
