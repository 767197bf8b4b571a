// The example producers for tracker authors, run as programs and read back through the program's
// own gaze link: a slowly circling gaze while they run, no sample once they stop, and no block
// left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/gaze_overlay_app.h"
#include "gaze/gaze_link.h"
#include "platform/units.h"
#include "tests/support/child_process.h"
#include "tests/support/gaze_producer.h"

namespace {

using namespace std::chrono_literals;

using platform::kPi;
// Both examples circle 10 degrees off straight ahead.
constexpr double kCircleDeg = 10.0;

struct Example {
  const char* name;
  std::vector<std::string> command;  // without the run time
};

std::vector<Example> examples() {
  std::vector<Example> list = {{"producer.c", {GAZE_EXAMPLE_PRODUCER}}};
  const std::string python = GAZE_PYTHON;  // empty where no interpreter runs the script (Wine)
  if (!python.empty()) {
    list.push_back({"producer.py", {python, GAZE_EXAMPLE_PRODUCER_PY}});
  }
  return list;
}

// Polls `condition` until it holds or `timeout` has passed; generous, as machines stall.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return condition();
}

double offAheadDeg(Vec3 v) { return std::acos(-v.z) * 180.0 / kPi; }

double betweenDeg(Vec3 a, Vec3 b) {
  const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
  return std::acos(std::fmin(1.0, dot)) * 180.0 / kPi;
}

class ExampleProducer : public ::testing::Test {
 protected:
  void TearDown() override {
    if (child_.id >= 0) waitForChild(child_, 0ms);  // kills one a failed check left running
    disconnectGazeLink(app_);
  }

  // Starts the example and waits until its first sample reaches the reader.
  void start(const Example& example, std::vector<std::string> extraArgs) {
    std::vector<std::string> command = example.command;
    command.insert(command.end(), extraArgs.begin(), extraArgs.end());
    ASSERT_TRUE(startChild(command, outputPath_, child_));
    ASSERT_TRUE(waitFor([this] { return connectGazeLink(app_); })) << "no block appeared";
    ASSERT_TRUE(waitFor([this] { return readGazeSample(app_).has_value(); })) << "no sample";
  }

  // Reads for a while: every sample lies on the circle, and the gaze moves along it.
  void expectCirclingGaze() {
    const Vec3 first = *readGazeSample(app_);
    double farthestDeg = 0.0;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
      const std::optional<Vec3> sample = readGazeSample(app_);
      ASSERT_TRUE(sample.has_value()) << "the sample was withdrawn while running";
      EXPECT_NEAR(offAheadDeg(*sample), kCircleDeg, 0.5);
      farthestDeg = std::fmax(farthestDeg, betweenDeg(first, *sample));
      std::this_thread::sleep_for(10ms);
    }
    // 1.5 s of an 8 s circle is about 11 degrees of gaze.
    EXPECT_GT(farthestDeg, 3.0);
    // Judged by the heartbeat all along, which the reads above show the example keeps.
    const auto* block = static_cast<const volatile GazeBlock*>(app_.gazeBlock.view);
    EXPECT_EQ(block->mark.flags, GAZE_BLOCK_MARK_HEARTBEAT);
  }

  // Once it has ended: the reader, which still maps the block, sees no sample, and no new reader
  // finds the block.
  void expectWithdrawnAndGone(std::optional<int> exitCode) {
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(readGazeSample(app_), std::nullopt);
    disconnectGazeLink(app_);
    EXPECT_FALSE(connectGazeLink(app_));
  }

  GazeBlockGuard guard_;
  GazeOverlayApp app_;
  ChildProcess child_;
  std::string outputPath_ = testing::TempDir() + "example_producer_out.txt";
};

TEST_F(ExampleProducer, PublishesACirclingGazeThenWithdrawsItAndRemovesTheBlock) {
  for (const Example& example : examples()) {
    SCOPED_TRACE(example.name);
    start(example, {"5"});  // well past the reads below, also on a loaded machine
    if (HasFatalFailure()) return;
    expectCirclingGaze();
    expectWithdrawnAndGone(waitForChild(child_, 20s));
  }
}

TEST_F(ExampleProducer, CtrlCWithdrawsTheGazeAndRemovesTheBlock) {
  for (const Example& example : examples()) {
    SCOPED_TRACE(example.name);
    start(example, {});
    if (HasFatalFailure()) return;
    if (!interruptChild(child_)) {
      GTEST_SKIP() << "no Ctrl-C for one process here";
    }
    expectWithdrawnAndGone(waitForChild(child_, 10s));
  }
}

TEST_F(ExampleProducer, HelpAndBadArgumentsEndAtOnceWithoutPublishing) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* output;  // a piece of what it writes
  };
  const Case cases[] = {
      {{"--help"}, 0, "SECONDS"},
      {{"-h"}, 0, "Exit codes:"},
      {{"soon"}, 2, "give one number of seconds"},
      {{"-3"}, 2, "give one number of seconds"},
      {{"0x10"}, 2, "Try producer"},
      {{"inf"}, 2, "Try producer"},
      {{"5", "6"}, 2, "give one number of seconds"},
  };
  for (const Example& example : examples()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(example.name) + " " + c.args[0]);
      std::vector<std::string> command = example.command;
      command.insert(command.end(), c.args.begin(), c.args.end());
      ASSERT_TRUE(startChild(command, outputPath_, child_));
      EXPECT_EQ(waitForChild(child_, 20s), c.exitCode);
      EXPECT_FALSE(connectGazeLink(app_)) << "it published";
      std::ifstream file(outputPath_, std::ios::binary);
      const std::string output((std::istreambuf_iterator<char>(file)), {});
      EXPECT_NE(output.find(c.output), std::string::npos) << output;
    }
  }
}

}  // namespace
