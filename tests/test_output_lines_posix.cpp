// The program's lines on a real pipe: the longest write that goes whole, a line cut to fit with
// its line end kept, and the count of dropped lines in its singular and plural words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/output_lines.h"
#include "platform/output_stream.h"

namespace {

// Standard output moved onto a pipe of its own for the test's lifetime; nothing of gtest's may be
// written meanwhile, so results are taken out and asserted after.
class PipedStdout {
 public:
  PipedStdout() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    fcntl(readFd_, F_SETFL, O_NONBLOCK);
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(writeFd_, STDOUT_FILENO);
  }
  ~PipedStdout() {
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
    if (readFd_ >= 0) close(readFd_);
    if (writeFd_ >= 0) close(writeFd_);
  }
  PipedStdout(const PipedStdout&) = delete;
  PipedStdout& operator=(const PipedStdout&) = delete;

  bool ok() const { return saved_ >= 0; }

  // Fills the pipe to its last byte, as a reader that never reads leaves it.
  void fill() const {
    fcntl(writeFd_, F_SETPIPE_SZ, 4096);
    fcntl(writeFd_, F_SETFL, O_NONBLOCK);
    const char byte = 'x';
    while (write(writeFd_, &byte, 1) == 1) {
    }
    fcntl(writeFd_, F_SETFL, 0);
  }

  std::string drain() const {
    std::string all;
    char buffer[4096];
    for (ssize_t n = 0; (n = read(readFd_, buffer, sizeof buffer)) > 0;) {
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  int saved_ = -1;
};

TEST(OutputStreamPosix, TheLongestWholeWriteGoesAndOneByteMoreIsRefused) {
  const std::string longest(platform::kMaxWholeWriteBytes, 'a');
  const std::string tooLong(platform::kMaxWholeWriteBytes + 1, 'b');
  bool longestWritten = false;
  bool tooLongWritten = true;
  std::string got;
  {
    const PipedStdout piped;
    ASSERT_TRUE(piped.ok());
    longestWritten =
        platform::writeWithoutWaiting(platform::OutputStream::kOut, longest.data(), longest.size());
    tooLongWritten =
        platform::writeWithoutWaiting(platform::OutputStream::kOut, tooLong.data(), tooLong.size());
    got = piped.drain();
  }
  EXPECT_TRUE(longestWritten);
  EXPECT_FALSE(tooLongWritten);
  EXPECT_EQ(got, longest);
}

// A text longer than a whole write is cut so that its line end still fits: the line is never
// dropped for its length, and nothing is written past the line's buffer.
TEST(OutputLines, ALineTooLongForOneWriteIsCutAndKeepsItsEnd) {
  const std::string text(platform::kMaxWholeWriteBytes + 100, 'c');
  std::string got;
  {
    const PipedStdout piped;
    ASSERT_TRUE(piped.ok());
    writeOutLine(text);
    got = piped.drain();
  }
  EXPECT_EQ(got, std::string(platform::kMaxWholeWriteBytes - 1, 'c') + "\n");
}

TEST(OutputLines, TheDroppedCountSaysLineForOneAndLinesForMore) {
  struct Case {
    int dropped;
    std::string said;
  };
  const Case cases[] = {
      {1, "(1 line before this one was dropped: the stream was full)\nnext\n"},
      {2, "(2 lines before this one were dropped: the stream was full)\nnext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropped);
    std::string got;
    {
      const PipedStdout piped;
      ASSERT_TRUE(piped.ok());
      piped.fill();
      for (int i = 0; i < c.dropped; ++i) {
        writeOutLine("dropped");
      }
      piped.drain();
      writeOutLine("next");
      got = piped.drain();
    }
    EXPECT_EQ(got, c.said);
  }
}

}  // namespace
