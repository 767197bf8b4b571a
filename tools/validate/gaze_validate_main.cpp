// gaze-validate: the in-headset accuracy and precision check of the gaze in the shared block.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "output_lines.h"
#include "tool_main.h"
#include "validate_options.h"
#include "validate_session.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = startTool(argc, argv);
  const ParsedCommandLine<ValidateOptions> parsed =
      parseValidateArgs(std::vector<std::string_view>(args.begin(), args.end()));
  if (parsed.status != CommandLineStatus::kRun) {
    return endCommandLine("gaze-validate", parsed);
  }

  ValidationRecord record;
  const SessionOutcome outcome = runValidation(parsed.options, startStoppableRun(), stdout, record);
  int exitCode = outcome.exitCode;
  if (outcome.measured) {
    const RunFigures figures = computeFigures(record.reads, measuredWindows(record));
    const std::string table = formatTable(record, figures);
    std::fwrite(table.data(), 1, table.size(), stdout);
    // Each file on its own: one that cannot be written does not keep the other from being.
    const auto save = [&](bool (*write)(const std::string&, const ValidationRecord&,
                                        const RunFigures&, std::string&),
                          const std::string& path, const char* shown, const char* what) {
      std::string reason;
      if (write(path, record, figures, reason)) {
        writeLine(stdout, shown, path);
      } else {
        writeLine(stderr, what, path + ": " + reason);
        exitCode = kExitFailed;
      }
    };
    save(writeJsonReport, parsed.options.reportPath,
         "Report: ", "gaze-validate: cannot write the report ");
    save(writeSvgPicture, parsed.options.picturePath,
         "Picture: ", "gaze-validate: cannot write the picture ");
  }
  if (!outcome.failure.empty()) {
    writeLine(stderr, outcome.failure);
  }
  std::fflush(stdout);
  return exitCode;
}
