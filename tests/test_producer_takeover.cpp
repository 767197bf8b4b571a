// gaze-publish run as a program against a reader that holds the block: a second copy leaves the
// first's block alone and names it, and once the first is killed the next one takes the block
// over without being asked and its samples reach the reader that held on (on Windows through the
// very section the reader holds; on POSIX through the new block the reader follows).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/gaze_block_layout.h"
#include "gaze/gaze_link.h"
#include "platform/shared_memory.h"
#include "tests/support/child_process.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/test_waits.h"

namespace {

// The program's path as the system starts it: under Wine a build path is a path of its Z: drive.
std::string publisherPath() {
  std::string path = GAZE_PUBLISH_PATH;
#if defined(_WIN32)
  if (!path.empty() && path.front() == '/') {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    path = "Z:" + path;
  }
#endif
  return path;
}

// The reader's sample, following the block to a new object where the system makes one.
bool readerSees(GazeOverlayApp& reader, float x, float y) {
  if (reader.gazeBlock.view != nullptr &&
      !platform::mappingStillCurrent(reader.gazeBlock.handle, kGazeBlockName, kGazeBlockBytes)) {
    disconnectGazeLink(reader);
  }
  if (reader.gazeBlock.view == nullptr && !connectGazeLink(reader)) {
    return false;
  }
  const std::optional<Vec3> sample = readGazeSample(reader);
  return sample && sample->x == x && sample->y == y;
}

TEST(ProducerTakeover, AKilledPublishersBlockPassesToTheNextOneUnderAHoldingReader) {
  GazeBlockGuard guard;
  const std::string folder = testing::TempDir();
  ChildProcess first =
      startProgram(publisherPath(), {"--dir", "1", "0", "0"}, folder + "first.txt");
  ASSERT_NE(first.id, -1);
  GazeOverlayApp reader;
  ASSERT_TRUE(waitFor([&] { return readerSees(reader, 1.0f, 0.0f); }, std::chrono::seconds(20)));

  // A second copy while the first runs, even with --replace: refused, and the first goes on.
  ChildProcess second =
      startProgram(publisherPath(), {"--replace", "--dir", "0", "1", "0"}, folder + "second.txt");
  EXPECT_EQ(waitForChild(second), 1);
  const std::string refused = readFile(folder + "second.txt");
  EXPECT_NE(refused.find("gaze-publish: the shared block is being written by gaze-publish "
                         "(process "),
            std::string::npos)
      << refused;
  EXPECT_TRUE(readerSees(reader, 1.0f, 0.0f));

  EXPECT_EQ(waitForChild(first, std::chrono::milliseconds(1)), std::nullopt);  // killed
  ChildProcess third =
      startProgram(publisherPath(), {"--dir", "0", "1", "0"}, folder + "third.txt");
  ASSERT_NE(third.id, -1);
  EXPECT_TRUE(waitFor([&] { return readerSees(reader, 0.0f, 1.0f); }, std::chrono::seconds(20)))
      << readFile(folder + "third.txt");
  waitForChild(third, std::chrono::milliseconds(1));
  disconnectGazeLink(reader);
}

}  // namespace
