// The bridge's run in process on loopback UDP, on Linux and under Wine: samples reach the
// product's reader, the status line says what came, a stop ends even an idle run at once and
// withdraws the sample for a reader that still holds the block; a taken port, a live bridge and a
// failing socket each end the run with their line; a packet forwarded to itself comes back once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "gaze/gaze_link.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/osc_packets.h"
#include "tests/support/test_waits.h"
#include "tools/osc-bridge/osc_bridge.h"

namespace {

class BridgeRun : public ::testing::Test {
 protected:
  BridgeRun() {
    std::string errorText;
    wakerOpened_ = platform::openUdpWaker(waker_, errorText);
    EXPECT_TRUE(wakerOpened_) << errorText;
    options_.listen = {"127.0.0.1", 0};
    control_.waker = &waker_;
    control_.onListening = [this](platform::UdpSocket& socket) {
      port_.store(platform::udpLocalPort(socket));
    };
  }

  void TearDown() override {
    if (thread_.joinable()) finish();
    disconnectGazeLink(reader_);
    platform::closeUdpWaker(waker_);
    std::fclose(status_);
    std::fclose(errors_);
  }

  void start() {
    thread_ = std::thread([this] {
      exitCode_ = runBridge(options_, BridgeStreams{status_, errors_}, control_);
    });
  }

  // Waits for the run to listen; false (with what it said) when it ended first.
  ::testing::AssertionResult listening() {
    if (waitFor([this] { return port_.load() != 0 || exitCode_.load() >= 0; }) &&
        port_.load() != 0) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "exit " << exitCode_.load() << "; " << said();
  }

  int finish() {
    stop_.store(true);
    platform::wakeUdpWait(waker_);
    thread_.join();
    return exitCode_;
  }

  std::string said() {
    return "status: " + contentsOf(status_) + " errors: " + contentsOf(errors_);
  }

  GazeBlockGuard guard_;
  GazeOverlayApp reader_;
  BridgeOptions options_;
  std::FILE* status_ = std::tmpfile();
  std::FILE* errors_ = std::tmpfile();
  std::atomic<bool> stop_{false};
  platform::UdpWaker waker_;
  bool wakerOpened_ = false;
  BridgeControl control_{stop_};
  std::atomic<std::uint16_t> port_{0};
  std::atomic<int> exitCode_{-1};
  std::thread thread_;
};

TEST_F(BridgeRun, SampleStatusAndStop) {
  options_.statusIntervalSeconds = 0.2;
  start();
  ASSERT_TRUE(listening());
  ASSERT_TRUE(waitFor([this] { return connectGazeLink(reader_); })) << said();
  ASSERT_TRUE(waitFor([this] {
    sendOsc(port_, OscBytes{1, 2, 3});
    sendOsc(port_, oscMessage("/tracking/eye/CenterVec", {0.0f, 0.6f, 0.8f}));
    return readGazeSample(reader_).has_value();
  })) << said();
  EXPECT_FLOAT_EQ(readGazeSample(reader_)->z, -0.8f);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(finish(), kExitOk);
  EXPECT_FALSE(readGazeSample(reader_).has_value());

  const std::string text = contentsOf(status_);
  EXPECT_EQ(listeningPort(text), port_.load()) << text;  // the port the OS chose, not 0
  EXPECT_NE(text.find(" samples/s, last direction (0.000, 0.600, -0.800), valid 1, "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(" 0 packets refused"), std::string::npos) << text;
  EXPECT_NE(text.find(" refused\n"), std::string::npos) << text;
  EXPECT_NE(text.find("the shared block is released"), std::string::npos) << text;
  EXPECT_EQ(contentsOf(errors_), "");
}

// With nothing due (quiet, no sample) the run waits without end; a stop request still ends it,
// and the block goes with it.
TEST_F(BridgeRun, StopEndsAnIdleRunAtOnce) {
  options_.quiet = true;
  start();
  ASSERT_TRUE(listening());
  ASSERT_TRUE(waitFor([this] { return connectGazeLink(reader_); })) << said();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop_.store(true);
  platform::wakeUdpWait(waker_);
  EXPECT_TRUE(waitFor([this] { return exitCode_.load() >= 0; })) << said();
  EXPECT_EQ(finish(), kExitOk);
  disconnectGazeLink(reader_);  // on Windows a reader's handle keeps the block
  EXPECT_FALSE(gazeBlockExists());
}

TEST_F(BridgeRun, TakenPortEndsTheRunWithoutABlock) {
  std::string errorText;
  platform::UdpSocket other = openTestReceiver(errorText);
  ASSERT_NE(other.handle, -1) << errorText;
  options_.listen.port = platform::udpLocalPort(other);
  ASSERT_NE(options_.listen.port, 0);
  start();
  ASSERT_TRUE(waitFor([this] { return exitCode_.load() >= 0; })) << said();
  platform::closeUdpSocket(other);
  EXPECT_EQ(finish(), kExitFailed);
  EXPECT_FALSE(gazeBlockExists());
  EXPECT_NE(contentsOf(errors_).find("the port is taken"), std::string::npos) << said();
}

// A second bridge, --replace or not, leaves a live one's block alone: the first keeps publishing.
// On the first one's port it names the first as the holder.
TEST_F(BridgeRun, SecondBridgeLeavesALiveOnesBlockAlone) {
  start();
  ASSERT_TRUE(listening());
  ASSERT_TRUE(waitFor([this] { return connectGazeLink(reader_); })) << said();
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    BridgeOptions second;
    second.listen = {"127.0.0.1", 0};
    second.replace = replace;
    std::FILE* secondErrors = std::tmpfile();
    std::atomic<bool> secondStop{true};
    EXPECT_EQ(runBridge(second, BridgeStreams{status_, secondErrors}, BridgeControl{secondStop}),
              kExitFailed);
    EXPECT_NE(contentsOf(secondErrors).find("another gaze-osc-bridge is running"),
              std::string::npos)
        << contentsOf(secondErrors);
    std::fclose(secondErrors);
  }
  // On the first one's own port: it says the running bridge holds it, with no advice to share.
  BridgeOptions samePort;
  samePort.listen = {"127.0.0.1", port_.load()};
  std::FILE* samePortErrors = std::tmpfile();
  std::atomic<bool> samePortStop{true};
  EXPECT_EQ(
      runBridge(samePort, BridgeStreams{status_, samePortErrors}, BridgeControl{samePortStop}),
      kExitFailed);
  const std::string samePortSaid = contentsOf(samePortErrors);
  EXPECT_NE(samePortSaid.find("the port is taken, and another gaze-osc-bridge is running"),
            std::string::npos)
      << samePortSaid;
  EXPECT_EQ(samePortSaid.find("probably"), std::string::npos) << samePortSaid;
  std::fclose(samePortErrors);
  EXPECT_TRUE(waitFor([this] {
    sendOsc(port_, oscMessage("/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f}));
    return readGazeSample(reader_).has_value();
  })) << said();
  EXPECT_EQ(finish(), kExitOk);
}

// A socket that fails under the run ends it with a line and exit 1, and the block goes.
TEST_F(BridgeRun, FailingSocketEndsTheRun) {
  control_.receive = [](const platform::UdpSocket&, void*, std::size_t, platform::UdpAddress*) {
    return -1L;
  };
  start();
  ASSERT_TRUE(listening());
  ASSERT_TRUE(waitFor([this] {
    sendOsc(port_, oscMessage("/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f}));
    return exitCode_.load() >= 0;
  })) << said();
  EXPECT_EQ(finish(), kExitFailed);
  EXPECT_NE(contentsOf(errors_).find("cannot receive on 127.0.0.1:" + std::to_string(port_.load()) +
                                     ": the socket failed"),
            std::string::npos)
      << said();
  EXPECT_FALSE(gazeBlockExists());
}

// With the refusal off, a packet forwarded to the bridge's own address comes back once and is not
// sent round again: two receptions, not a loop. The port is proven free by the bridge's bind.
TEST_F(BridgeRun, ForwardedPacketIsNotForwardedAgain) {
  control_.refuseForwardToItself = false;
  options_.statusIntervalSeconds = 0.05;
  for (int attempt = 0; attempt < 5 && port_.load() == 0; ++attempt) {
    exitCode_ = -1;
    options_.listen.port = freeUdpPort();
    options_.forward = {options_.listen};
    start();
    if (!listening() && exitCode_.load() >= 0) thread_.join();  // taken meanwhile: another port
  }
  ASSERT_TRUE(listening());
  sendOsc(port_, OscBytes{1, 2, 3, 4});
  EXPECT_TRUE(waitFor([this] {
    return contentsOf(status_).find(" 2 packets refused") != std::string::npos;
  })) << said();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(finish(), kExitOk);
  const std::string text = contentsOf(status_);
  EXPECT_NE(text.rfind(" 2 packets refused\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" 3 packets refused"), std::string::npos) << text;
}

// Listening where other machines may reach it says so, in one line.
TEST_F(BridgeRun, ListeningBeyondLoopbackWarns) {
  options_.listen.host = "0.0.0.0";
  options_.quiet = true;
  start();
  ASSERT_TRUE(listening());
  EXPECT_EQ(finish(), kExitOk);
  EXPECT_EQ(contentsOf(errors_),
            "gaze-osc-bridge: listening on 0.0.0.0:" + std::to_string(port_.load()) +
                ", which other machines may reach: anyone who can send to "
                "that port can set the gaze\n");
}

}  // namespace
