// gaze-publish: stands in for an eye tracker by publishing gaze samples in the shared block.
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/tool_main.h"
#include "tools/publish/publish_options.h"
#include "tools/publish/publisher.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = startTool(argc, argv);
  const ParsedCommandLine<PublishOptions> parsed =
      parsePublishArgs(std::vector<std::string_view>(args.begin(), args.end()));
  if (parsed.status != CommandLineStatus::kRun) {
    return endCommandLine("gaze-publish", parsed);
  }
  return runPublisher(parsed.options, PublishStreams{}, startStoppableRun());
}
