// The gaze link leaves no descriptor or mapping of the block behind, and the one it holds is
// read-only and not inherited by child processes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "gaze/gaze_block.h"
#include "gaze/gaze_link.h"
#include "tests/support/gaze_producer.h"

namespace {

const std::string kBlockPath = std::string("/dev/shm/") + kGazeBlockName;

// Descriptors of this process open on the block; the producer's own counts too.
int openBlockDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(kBlockPath, 0) == 0) {
      ++count;
    }
  }
  return count;
}

// Read-only mappings of the block in this process: the reader's (the producer's are writable).
int readOnlyBlockMappings() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find(kBlockPath) != std::string::npos && line.find(" r--s ") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

TEST(GazeLinkPosix, HoldsOneReadOnlyDescriptorAndViewWhileUpAndNoneAfter) {
  GazeProducer producer;
  ASSERT_TRUE(producer.ok());
  const int producerDescriptors = openBlockDescriptors();
  GazeOverlayApp app;
  testing::internal::CaptureStdout();
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(connectGazeLink(app));
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(openBlockDescriptors(), producerDescriptors + 1);
  EXPECT_EQ(readOnlyBlockMappings(), 1);
  EXPECT_EQ(fcntl(app.mappingHandle, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_NE(fcntl(app.mappingHandle, F_GETFD) & FD_CLOEXEC, 0);

  disconnectGazeLink(app);
  EXPECT_EQ(openBlockDescriptors(), producerDescriptors);
  EXPECT_EQ(readOnlyBlockMappings(), 0);
}

TEST(GazeLinkPosix, AFailedMappingClosesTheDescriptorAtOnce) {
  GazeProducer producer(32);
  ASSERT_TRUE(producer.ok());
  const int producerDescriptors = openBlockDescriptors();
  GazeOverlayApp app;
  EXPECT_FALSE(connectGazeLink(app));
  EXPECT_EQ(openBlockDescriptors(), producerDescriptors);
  EXPECT_EQ(readOnlyBlockMappings(), 0);
}

}  // namespace
