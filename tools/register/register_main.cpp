// gaze-overlay-register: registers gaze-overlay with the VR runtime so that the runtime starts it,
// removes it again, or tells what is in the way.
#include <openvr.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/output_lines.h"
#include "core/runtime_advice.h"
#include "platform/console.h"
#include "platform/program_path.h"
#include "tools/common/bridge_launch.h"
#include "tools/common/console_pause.h"
#include "tools/common/tool_main.h"
#include "tools/register/register_app_key.h"
#include "tools/register/register_bridge.h"
#include "tools/register/register_checks.h"
#include "tools/register/register_commands.h"
#include "tools/register/register_logs.h"
#include "tools/register/register_options.h"

namespace {

// Carries out one action per run: register, remove or status. The command line is parsed first,
// then the program's own folder is found, and the checks that need only files or the gaze block
// run before the VR runtime is contacted. The work with the runtime lies between VR_Init and
// VR_Shutdown, and its result becomes the exit code. The console pause comes after all of this.
constexpr char kPrefix[] = "gaze-overlay-register: ";

// Gives back the exit code, so a caller can report and leave in one statement.
int fail(const std::string& text) {
  writeLine(stderr, kPrefix, text);
  return kExitFailed;
}

}  // namespace

int runRegister(const std::vector<std::string>& arguments) {
  const ParsedCommandLine<RegisterOptions> parsed = parseRegisterArgs(arguments);
  if (parsed.status != CommandLineStatus::kRun) {
    return endCommandLine("gaze-overlay-register", parsed);
  }
  const RegisterOptions& args = parsed.options;

  std::string programPath;
  std::string errorText;
  if (!platform::programPathUtf8(programPath, errorText)) {
    return fail("cannot tell where this program lies: " + errorText);
  }
  const ProgramFolder folder = programFolderOf(programPath);
  const RegisterStreams streams;

  if (args.action == RegisterAction::kRegister) {
    if (const std::string problem = manifestProblem(folder.manifestPath); !problem.empty()) {
      return fail(problem);
    }
  }
  // The files and the gaze block come first: they can be checked with no runtime running.
  bool problemsFound = false;
  if (args.action == RegisterAction::kStatus) {
    std::vector<StatusCheck> checks = checkProgramFolder(folder);
    checks.push_back(checkGazeBlock());
    for (const StatusCheck& check : checks) {
      writeCheck(check, streams);
      // Keeps an earlier problem while the loop goes on, so one failed check does not hide the
      // others.
      problemsFound = problemsFound || !check.ok;
    }
    reportLogs(streams);
  }

  vr::EVRInitError initError = vr::VRInitError_None;
  vr::VR_Init(&initError, vr::VRApplication_Utility);
  if (initError != vr::VRInitError_None) {
    const char* text = vr::VR_GetVRInitErrorAsEnglishDescription(initError);
    // Leaves without VR_Shutdown, since nothing was initialised; with --status the checks above
    // are already printed.
    return fail(std::string("cannot reach the VR runtime: ") +
                (text != nullptr ? text : std::to_string(static_cast<int>(initError))) +
                runtimeInitAdvice(initError));
  }
  vr::IVRApplications* applications = vr::VRApplications();
  int code = kExitFailed;
  if (applications == nullptr) {
    // The result is dropped because code already holds kExitFailed, and a return here would skip
    // VR_Shutdown.
    fail(std::string("the VR runtime does not offer ") + vr::IVRApplications_Version);
  } else if (args.action == RegisterAction::kRegister) {
    // Both are asked before the first change, so they tell the state this run found.
    const StartBefore overlay = askStartBefore(*applications, kAppKey);
    const StartBefore bridge = askStartBefore(*applications, kBridgeAppKey);
    // The last argument is true only for --update on an overlay registered with auto-launch off;
    // --update on an unregistered one passes false.
    code = registerWithRuntime(*applications, folder, streams,
                               args.update && overlay.registered && !overlay.autoLaunch);
    if (code == kExitOk) code = registerBridge(*applications, folder, args, bridge, streams);
  } else if (args.action == RegisterAction::kRemove) {
    // The bridge goes first: if that fails, the overlay's registration is left alone and the
    // failure is the exit code.
    code = stopStartingBridge(*applications, streams);
    if (code == kExitOk) code = removeFromRuntime(*applications, folder, streams);
  } else {
    code = reportRuntimeStatus(*applications, folder, streams);
    if (!reportBridgeStatus(*applications, folder, streams)) problemsFound = true;
    if (problemsFound) code = kExitFailed;  // so that a script can tell
  }
  vr::VR_Shutdown();
  return code;
}

int main(int argc, char** argv) {
  const int code = runRegister(startTool(argc, argv));
  // Started by a double-click, the tool's console closes with it: the answer waits to be read.
  pauseBeforeClose(platform::consoleProcessCount(), stdout, stdin);
  return code;
}
