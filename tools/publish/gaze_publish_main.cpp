// gaze-publish: stands in for an eye tracker by publishing gaze samples in the shared block.
#include <atomic>
#include <cstdio>
#include <string_view>
#include <vector>

#include "console.h"
#include "output_lines.h"
#include "publish_options.h"
#include "publisher.h"
#include "stop_request.h"

int main(int argc, char** argv) {
  platform::useUtf8Console();
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedArgs parsed = parsePublishArgs(args);
  if (parsed.status == ParseStatus::kHelp) {
    std::fwrite(publishUsage().data(), 1, publishUsage().size(), stdout);
    return kExitOk;
  }
  if (parsed.status == ParseStatus::kError) {
    writeLine(stderr, "gaze-publish: ", parsed.error);
    writeLine(stderr, "Try gaze-publish --help");
    return kExitUsage;
  }
  static std::atomic<bool> stopRequested{false};
  platform::watchStopRequests(stopRequested);
  return runPublisher(parsed.options, PublishStreams{}, stopRequested);
}
