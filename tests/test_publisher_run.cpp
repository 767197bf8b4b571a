// The gaze publisher running for real: the block it makes is read back through the product's own
// gaze link, and the program's exit codes and signal handling leave no block behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/gaze_block_layout.h"
#include "gaze/gaze_link.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "tests/support/child_process.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/test_waits.h"
#include "tools/common/correction_file.h"
#include "tools/publish/publish_options.h"
#include "tools/publish/publisher.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The publisher on a thread of its own, with the product's gaze link as its reader.
class PublisherRun : public ::testing::Test {
 protected:
  void TearDown() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    disconnectGazeLink(app_);
    std::fclose(progress_);
    std::fclose(errors_);
  }

  void start(PublishOptions options, std::FILE* input = nullptr) {
    options_ = options;
    streams_.input = input;
    thread_ = std::thread([this] { exitCode_ = runPublisher(options_, streams_, stop_); });
  }

  // Stops the run (when it has not ended by itself) and gives its exit code.
  int finish() {
    stop_.store(true);
    thread_.join();
    return exitCode_;
  }

  bool ended(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && exitCode_.load() < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return exitCode_.load() >= 0;
  }

  // Not under CaptureStdout: it flushes every stream, and would wait for the lock that the
  // publisher's read of its input holds.
  bool connect() {
    return waitFor([this] { return connectGazeLink(app_); });
  }

  std::optional<Vec3> sample() { return readGazeSample(app_); }

  GazeBlockGuard guard_;
  GazeOverlayApp app_;
  PublishOptions options_;
  std::FILE* progress_ = std::tmpfile();
  std::FILE* errors_ = std::tmpfile();
  PublishStreams streams_{nullptr, progress_, errors_};
  std::atomic<bool> stop_{false};
  std::atomic<int> exitCode_{-1};
  std::thread thread_;
};

TEST_F(PublisherRun, FixedDirectionReachesTheReaderAndTheBlockGoesAtTheEnd) {
  PublishOptions options;
  options.direction = {0.0f, 0.0f, -2.0f};
  options.rateHz = 200.0;
  start(options);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(waitFor([this] { return sample().has_value(); }));
  const Vec3 read = *sample();
  EXPECT_FLOAT_EQ(read.x, 0.0f);
  EXPECT_FLOAT_EQ(read.y, 0.0f);
  EXPECT_FLOAT_EQ(read.z, -1.0f);

  EXPECT_EQ(finish(), kExitOk);
  EXPECT_FALSE(gazeBlockExists());
  const std::string progress = contentsOf(progress_);
  EXPECT_NE(progress.find("publishing to the shared block EyeTrackingMemmapData"),
            std::string::npos);
  EXPECT_NE(progress.find("the shared block is released"), std::string::npos);
  EXPECT_EQ(contentsOf(errors_), "");
}

// With a wearer's correction every sample is written corrected; a file that is not one refuses
// the run before any block is made.
TEST_F(PublisherRun, ACorrectionFileMovesEverySampleAndABadOneRefusesTheRun) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "publisher-correction.json").string();
  CorrectionFile file;
  file.terms.yaw[0] = 5.0;
  std::ofstream(path, std::ios::binary) << correctionFileText(file);
  PublishOptions options;
  options.rateHz = 200.0;
  options.correctionPath = path;
  start(options);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(waitFor([this] { return sample().has_value(); }));
  const Vec3 read = *sample();
  EXPECT_NEAR(std::atan2(read.x, -read.z) * 180.0 / 3.14159265358979, 5.0, 1e-4);
  EXPECT_NEAR(read.y, 0.0f, 1e-6f);
  EXPECT_EQ(finish(), kExitOk);
  EXPECT_NE(contentsOf(errors_).find("applying the offset correction"), std::string::npos);

  std::ofstream(path, std::ios::binary | std::ios::trunc) << "{ not a correction";
  stop_.store(false);
  exitCode_.store(-1);
  start(options);
  ASSERT_TRUE(ended(std::chrono::seconds(5)));
  EXPECT_EQ(finish(), kExitFailed);
  EXPECT_FALSE(gazeBlockExists());
  EXPECT_NE(contentsOf(errors_).find("not JSON"), std::string::npos);
  std::filesystem::remove(path);
}

// A valid word other than 1 reaches the block, and the reader takes no sample from it.
TEST_F(PublisherRun, ValidWordOtherThanOneIsNoSample) {
  for (const std::int32_t word : {0, 2, -1}) {
    SCOPED_TRACE(word);
    stop_.store(false);
    exitCode_.store(-1);
    PublishOptions options;
    options.validWord = word;
    options.rateHz = 200.0;
    start(options);
    ASSERT_TRUE(connect());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto* block =
        static_cast<const volatile GazeBlock*>(static_cast<const void*>(app_.gazeBlock.view));
    EXPECT_EQ(block->valid, word);
    EXPECT_FLOAT_EQ(block->gazeDir.z, -1.0f);
    EXPECT_FALSE(sample().has_value());
    EXPECT_EQ(finish(), kExitOk);
    disconnectGazeLink(app_);
  }
}

TEST_F(PublisherRun, TimedPauseWithdrawsTheSampleThenResumes) {
  PublishOptions options;
  options.pattern = GazePattern::kCircle;
  options.rateHz = 200.0;
  options.pauseAfterSeconds = 0.3;
  options.resumeAfterSeconds = 1.3;
  start(options);
  ASSERT_TRUE(connect());
  ASSERT_TRUE(waitFor([this] { return sample().has_value(); }));
  ASSERT_TRUE(waitFor([this] { return !sample().has_value(); }));
  ASSERT_TRUE(waitFor([this] { return sample().has_value(); }));
  EXPECT_EQ(finish(), kExitOk);
  const std::string progress = contentsOf(progress_);
  const auto paused = progress.find("gaze-publish: paused (valid word 0)");
  ASSERT_NE(paused, std::string::npos) << progress;
  EXPECT_NE(progress.find("gaze-publish: resumed", paused), std::string::npos) << progress;
}

TEST_F(PublisherRun, DurationEndsTheRunByItself) {
  PublishOptions options;
  options.durationSeconds = 0.2;
  start(options);
  ASSERT_TRUE(ended(std::chrono::seconds(5)));
  EXPECT_EQ(finish(), kExitOk);
  EXPECT_FALSE(gazeBlockExists());
}

TEST_F(PublisherRun, StopDuringTheStartDelayCreatesNothing) {
  PublishOptions options;
  options.startDelaySeconds = 30.0;
  start(options);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(gazeBlockExists());
  const auto stopAsked = Clock::now();
  EXPECT_EQ(finish(), kExitOk);
  EXPECT_LT(Clock::now() - stopAsked, std::chrono::seconds(2));
  EXPECT_FALSE(gazeBlockExists());
  EXPECT_EQ(contentsOf(progress_), "");
}

// Another producer's block is never taken over unless asked: without --replace the run fails
// with exit code 1 and a hint, and the other block stays.
TEST_F(PublisherRun, ExistingBlockIsAnErrorUnlessReplaced) {
  GazeProducer other;
  ASSERT_TRUE(other.ok());
  other.write(Vec3{1.0f, 0.0f, 0.0f}, 1);
  PublishOptions options;
  start(options);
  ASSERT_TRUE(ended(std::chrono::seconds(5)));
  EXPECT_EQ(finish(), kExitFailed);
  const std::string errors = contentsOf(errors_);
  EXPECT_NE(errors.find("gaze-publish: cannot create the shared block: "), std::string::npos);
  EXPECT_NE(errors.find("--replace takes it over"), std::string::npos) << errors;
  ASSERT_TRUE(connect());
  ASSERT_TRUE(sample().has_value());
  EXPECT_FLOAT_EQ(sample()->x, 1.0f);
  disconnectGazeLink(app_);

  stop_.store(false);
  exitCode_.store(-1);
  options.replace = true;
  options.direction = {0.0f, 1.0f, 0.0f};
  start(options);
  ASSERT_TRUE(waitFor(
      [this] { return connectGazeLink(app_) && sample().has_value() && sample()->y == 1.0f; }));
  EXPECT_EQ(finish(), kExitOk);
}

// Standard input drives the block line by line: samples, a pause and its resume, a valid word of
// the line's own, bad lines reported and skipped; the end of input ends the run.
TEST_F(PublisherRun, InputLinesDriveTheBlock) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* input = fdopen(fds[0], "r");
  std::FILE* feed = fdopen(fds[1], "w");
  ASSERT_NE(input, nullptr);
  ASSERT_NE(feed, nullptr);
  auto send = [feed](const char* line) {
    std::fputs(line, feed);
    std::fflush(feed);
  };
  PublishOptions options;
  options.readStdin = true;
  options.rateHz = 500.0;
  start(options, input);
  ASSERT_TRUE(connect());
  EXPECT_FALSE(sample().has_value());  // no line yet

  send("0.6 0 -0.8\n");
  ASSERT_TRUE(waitFor([this] { return sample().has_value(); }));
  EXPECT_FLOAT_EQ(sample()->x, 0.6f);
  send("pause\n");
  ASSERT_TRUE(waitFor([this] { return !sample().has_value(); }));
  send("not a sample\n");
  send("resume\n");
  ASSERT_TRUE(waitFor([this] { return sample().has_value(); }));
  send("0 3 0 7\n");
  ASSERT_TRUE(waitFor([this] {
    const auto* block =
        static_cast<const volatile GazeBlock*>(static_cast<const void*>(app_.gazeBlock.view));
    return block->valid == 7;
  }));
  EXPECT_FALSE(sample().has_value());
  std::fclose(feed);
  ASSERT_TRUE(ended(std::chrono::seconds(5)));
  EXPECT_EQ(finish(), kExitOk);
  std::fclose(input);
  EXPECT_FALSE(gazeBlockExists());
  EXPECT_NE(contentsOf(errors_).find("gaze-publish: input line 3 skipped: "), std::string::npos);
}

// Input that is not lines of samples: binary input ends the run at once with one line and exit 1
// (not a spin with no sample and no word), and a flood of bad lines is named once and then counted.
TEST_F(PublisherRun, InputThatIsNotSamplesIsSaidOnceAndBinaryInputEndsTheRun) {
  struct Case {
    const char* what;
    std::string input;
    int exitCode;
    std::string errors;
  };
  std::string badLines;
  for (int i = 0; i < 5000; ++i) badLines += "north\n";
  const Case cases[] = {
      {"NUL bytes, as from /dev/zero", std::string(100'000, '\0'), kExitFailed,
       "gaze-publish: input line 1 is not text (it holds the byte 0x00); stopping\n"},
      {"a control byte after a good line", "0 0 -1\n0 0\x01 -1\n", kExitFailed,
       "gaze-publish: input line 2 is not text (it holds the byte 0x01); stopping\n"},
      {"many bad lines", badLines, kExitOk,
       "gaze-publish: input line 1 skipped: expected \"x y z\", \"x y z valid\", pause or "
       "resume\n"
       "gaze-publish: 4999 more bad input lines were skipped\n"},
      {"a line past 255 bytes, then a good one", std::string(300, ' ') + "1\n0 0 -1\n", kExitOk,
       "gaze-publish: input line 1 skipped: the line is longer than 255 bytes\n"},
      {"text in UTF-8 and a last line without its end", "# blick \xC3\xBC\n0 0 -1", kExitOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* input = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(errors, nullptr);
    std::fwrite(c.input.data(), 1, c.input.size(), input);
    std::rewind(input);
    PublishOptions options;
    options.readStdin = true;
    options.rateHz = 1000.0;
    options.quiet = true;
    const PublishStreams streams{input, progress_, errors};
    std::atomic<bool> stop{false};
    EXPECT_EQ(runPublisher(options, streams, stop), c.exitCode);
    EXPECT_EQ(contentsOf(errors), c.errors);
    std::fclose(input);
    std::fclose(errors);
    EXPECT_FALSE(gazeBlockExists());
  }
}

// A sample written once a second, by the rate or by the input, stays on the reader's side between
// the writes (the reader takes half a second), and stays the same sample: its counter moves only
// with the writes. Wall clock: the heartbeat comes every 50 ms, so only a stall of 450 ms fails.
TEST_F(PublisherRun, ASampleOnceASecondStaysBetweenTheWrites) {
  for (const bool fromInput : {false, true}) {
    SCOPED_TRACE(fromInput ? "--stdin, a line a second" : "--rate 1");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* input = fdopen(fds[0], "r");
    std::FILE* feed = fdopen(fds[1], "w");
    PublishOptions options;
    options.readStdin = fromInput;
    options.rateHz = 1.0;
    options.direction = {0.0f, 0.6f, -0.8f};
    stop_.store(false);
    exitCode_.store(-1);
    start(options, input);
    ASSERT_TRUE(connect());
    const auto started = Clock::now();
    int lines = 0;
    int misses = 0;
    std::optional<std::uint64_t> firstCounter;
    std::uint64_t counter = 0;
    while (Clock::now() - started < std::chrono::milliseconds(2600)) {
      if (fromInput && Clock::now() - started >= std::chrono::seconds(lines)) {
        std::fputs("0 0.6 -0.8\n", feed);
        std::fflush(feed);
        ++lines;
      }
      const std::optional<Vec3> read = sample();
      const auto* block =
          static_cast<const volatile GazeBlock*>(static_cast<const void*>(app_.gazeBlock.view));
      if (read) {
        counter = block->mark.sampleCounter;
        firstCounter = firstCounter.value_or(counter);
      } else if (firstCounter) {
        ++misses;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fclose(feed);
    EXPECT_EQ(finish(), kExitOk);
    std::fclose(input);
    disconnectGazeLink(app_);
    ASSERT_TRUE(firstCounter.has_value());
    EXPECT_EQ(misses, 0);
    EXPECT_GE(counter - *firstCounter, 1u);
    EXPECT_LE(counter - *firstCounter, 3u) << "the heartbeat made new samples";
  }
}

// --- The program ---------------------------------------------------------------------------------

// Starts gaze-publish with `args`, its output into files of the test's temp folder.
// Its id is -1 when it could not be started.
ChildProcess spawnPublisher(const std::vector<std::string>& args, const std::string& outPath) {
  return startProgram(GAZE_PUBLISH_PATH, args, outPath);
}

class PublisherProgram : public ::testing::Test {
 protected:
  std::string outPath_ = testing::TempDir() + "gaze_publish_out.txt";
  GazeBlockGuard guard_;
};

TEST_F(PublisherProgram, ExitCodesSayWhatHappened) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* outputPart;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: gaze-publish [options]"},
      {{"--rate", "0"}, 2, "gaze-publish: --rate: out of range: 0"},
      {{"stray"}, 2, "Try gaze-publish --help"},
      {{"--duration", "0.1", "--quiet"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    ChildProcess publisher = spawnPublisher(c.args, outPath_);
    ASSERT_GT(publisher.id, 0);
    EXPECT_EQ(waitForChild(publisher), c.exitCode);
    const std::string output = readFile(outPath_);
    if (*c.outputPart == '\0') {
      EXPECT_EQ(output, "");
    } else {
      EXPECT_NE(output.find(c.outputPart), std::string::npos) << output;
    }
  }
  GazeProducer other;
  ChildProcess publisher = spawnPublisher({}, outPath_);
  ASSERT_GT(publisher.id, 0);
  EXPECT_EQ(waitForChild(publisher), 1);
}

// Ctrl-C, kill and a closed terminal end the run cleanly: exit code 0, the block is gone, and a
// reader that still holds it sees no sample rather than the last direction.
TEST_F(PublisherProgram, StopSignalsRemoveTheBlock) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    ChildProcess publisher = spawnPublisher({"--pattern", "sweep"}, outPath_);
    ASSERT_GT(publisher.id, 0);
    GazeOverlayApp reader;
    ASSERT_TRUE(waitFor([&reader] { return connectGazeLink(reader); }));
    ASSERT_TRUE(waitFor([&reader] { return readGazeSample(reader).has_value(); }));
    signalChild(publisher, signalNumber);
    EXPECT_EQ(waitForChild(publisher), 0);
    EXPECT_FALSE(gazeBlockExists());
    EXPECT_FALSE(readGazeSample(reader).has_value());
    disconnectGazeLink(reader);
    EXPECT_NE(readFile(outPath_).find("the shared block is released"), std::string::npos);
  }
}

// A stop request reaches a publisher that is waiting for an input line.
TEST_F(PublisherProgram, StopSignalEndsAWaitForInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::string program = GAZE_PUBLISH_PATH;
  std::string flag = "--stdin";
  char* argv[] = {program.data(), flag.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, GAZE_PUBLISH_PATH, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  ASSERT_TRUE(waitFor(gazeBlockExists));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ChildProcess publisher{pid, outPath_};
  interruptChild(publisher);
  EXPECT_EQ(waitForChild(publisher), 0);
  close(fds[1]);
  EXPECT_FALSE(gazeBlockExists());
}

// A restarted gaze-publish removes its block and makes a new one under the name; the link, still
// holding the old one, follows at its next check (due at once here) with its usual two lines.
TEST_F(PublisherProgram, ALinkFollowsARestartedPublisher) {
  GazeOverlayApp app;
  ChildProcess first = spawnPublisher({"--dir", "0", "1", "0"}, outPath_);
  ASSERT_GT(first.id, 0);
  ASSERT_TRUE(waitFor([&] {
    testing::internal::CaptureStdout();
    const bool connected = connectGazeLink(app) && readGazeSample(app).has_value();
    testing::internal::GetCapturedStdout();
    return connected;
  }));
  EXPECT_FLOAT_EQ(readGazeSample(app)->y, 1.0f);
  signalChild(first, SIGTERM);
  ASSERT_EQ(waitForChild(first), 0);

  ChildProcess second = spawnPublisher({"--dir", "1", "0", "0"}, outPath_);
  ASSERT_GT(second.id, 0);
  ASSERT_TRUE(waitFor(gazeBlockExists));
  // The old block, held here, never shows the new direction.
  const std::optional<Vec3> stale = readGazeSample(app);
  EXPECT_FALSE(stale.has_value() && stale->x == 1.0f);

  std::int64_t lastConnectAttempt = platform::monotonicNowNs() - kGazeRetryIntervalNs;
  testing::internal::CaptureStdout();
  retryGazeLink(app, lastConnectAttempt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Attempting to connect to shared memory...\nMemory mapped file opened\n");
  EXPECT_TRUE(waitFor([&] {
    const std::optional<Vec3> sample = readGazeSample(app);
    return sample.has_value() && sample->x == 1.0f;
  }));
  signalChild(second, SIGTERM);
  EXPECT_EQ(waitForChild(second), 0);
  disconnectGazeLink(app);
}

}  // namespace
