// gaze-validate: the in-headset accuracy and precision check of the gaze in the shared block.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/output_lines.h"
#include "platform/console.h"
#include "platform/log_file.h"
#include "platform/output_file.h"
#include "tools/common/console_pause.h"
#include "tools/common/tool_main.h"
#include "tools/validate/validate_options.h"
#include "tools/validate/validate_session.h"
#include "vr/vr_runtime.h"

namespace {

// The report's and the picture's places, checked before the session: a run of minutes in the
// headset is not to be lost to a path that cannot take its file. Their absolute paths come back
// for the last lines.
bool checkOutputs(const ValidateOptions& options, std::string& reportShown,
                  std::string& pictureShown) {
  std::string reason;
  if (!platform::checkOutputFile(options.reportPath.c_str(), reportShown, reason)) {
    writeLine(stderr, "gaze-validate: cannot write the report ",
              options.reportPath + ": " + reason);
    return false;
  }
  if (!platform::checkOutputFile(options.picturePath.c_str(), pictureShown, reason)) {
    writeLine(stderr, "gaze-validate: cannot write the picture ",
              options.picturePath + ": " + reason);
    return false;
  }
  if (reportShown == pictureShown) {
    writeLine(stderr, "gaze-validate: --report and --picture name the same file ", reportShown);
    return false;
  }
  return true;
}

int runValidate(int argc, char** argv) {
  const std::vector<std::string> args = startTool(argc, argv);
  const ParsedCommandLine<ValidateOptions> parsed =
      parseValidateArgs(std::vector<std::string_view>(args.begin(), args.end()));
  if (parsed.status != CommandLineStatus::kRun) {
    if (parsed.status == CommandLineStatus::kError) {
      // Started by the VR runtime with saved options, the refusal is read only in the log.
      startToolLog("gaze-validate", {});
      return endToolLog("gaze-validate", endCommandLine("gaze-validate", parsed));
    }
    return endCommandLine("gaze-validate", parsed);
  }
  std::string reportShown;
  std::string pictureShown;
  if (!checkOutputs(parsed.options, reportShown, pictureShown)) {
    return kExitFailed;
  }

  startToolLog("gaze-validate", parsed.options.logPath);
  platform::writeLogLine("VR runtime: ", runtimePathText());
  ValidationRecord record;
  std::string correctionFailure;
  if (!prepareCorrection(parsed.options, record.correction, correctionFailure)) {
    writeLine(stderr, correctionFailure);
    return endToolLog("gaze-validate", kExitFailed);
  }
  const SessionOutcome outcome = runValidation(parsed.options, startStoppableRun(), stdout, record);
  int exitCode = outcome.exitCode;
  if (outcome.measured) {
    const RunFigures& figures = outcome.figures;
    evaluateCorrection(record, measuredWindows(record));
    const std::string table = formatTable(record, figures) + correctionText(record, figures);
    writeLines(stdout, table);  // to the log too, line by line
    bool reportWritten = false;
    // Each file on its own: one that cannot be written does not keep the other from being.
    const auto save = [&](bool (*write)(const std::string&, const ValidationRecord&,
                                        const RunFigures&, std::string&),
                          const std::string& path, const std::string& absolutePath,
                          const char* shown, const char* what) {
      std::string reason;
      if (write(path, record, figures, reason)) {
        writeLine(stdout, shown, absolutePath);
        reportWritten = reportWritten || write == writeJsonReport;
      } else {
        writeLine(stderr, what, absolutePath + ": " + reason);
        exitCode = kExitFailed;
      }
    };
    save(writeJsonReport, parsed.options.reportPath, reportShown,
         "Report: ", "gaze-validate: cannot write the report ");
    save(writeSvgPicture, parsed.options.picturePath, pictureShown,
         "Picture: ", "gaze-validate: cannot write the picture ");
    // A stopped run's data is not enough to correct the gaze by.
    if (outcome.exitCode != kExitOk &&
        (!parsed.options.fitPath.empty() || !parsed.options.recenterPath.empty())) {
      writeLine(stderr, "gaze-validate: the run did not go to its end: no correction written");
    } else if (!writeCorrectionOutcome(record, parsed.options.reportPath, reportWritten, stdout,
                                       stderr)) {
      exitCode = kExitFailed;
    }
  }
  if (!outcome.failure.empty()) {
    writeLine(stderr, outcome.failure);
  }
  return endToolLog("gaze-validate", exitCode);
}

}  // namespace

int main(int argc, char** argv) {
  const int code = runValidate(argc, argv);
  // Started by a double-click, its console closes with it: the table and the files' places wait
  // to be read.
  pauseBeforeClose(platform::consoleProcessCount(), stdout, stdin);
  return code;
}
