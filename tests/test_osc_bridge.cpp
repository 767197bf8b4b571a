// The bridge's run in process on loopback UDP, on Linux and under Wine: samples reach the
// product's reader, the status line says what came, a stop withdraws the sample for a reader that
// still holds the block, and a taken port ends the run before any block is made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "gaze_link.h"
#include "gaze_producer.h"
#include "osc_bridge.h"
#include "osc_packets.h"
#include "test_waits.h"

namespace {

class BridgeRun : public ::testing::Test {
 protected:
  void TearDown() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    disconnectGazeLink(reader_);
    std::fclose(status_);
    std::fclose(errors_);
  }

  void start() {
    thread_ = std::thread([this] {
      exitCode_ = runBridge(options_, BridgeStreams{status_, errors_}, stop_);
    });
  }

  int finish() {
    stop_.store(true);
    thread_.join();
    return exitCode_;
  }

  GazeBlockGuard guard_;
  GazeOverlayApp reader_;
  BridgeOptions options_;
  std::FILE* status_ = std::tmpfile();
  std::FILE* errors_ = std::tmpfile();
  std::atomic<bool> stop_{false};
  std::atomic<int> exitCode_{-1};
  std::thread thread_;
};

TEST_F(BridgeRun, SampleStatusAndStop) {
  options_.listen.port = freeUdpPort();
  options_.statusIntervalSeconds = 0.2;
  start();
  ASSERT_TRUE(waitFor([this] { return connectGazeLink(reader_); }));
  ASSERT_TRUE(waitFor([this] {
    sendOsc(options_.listen.port, OscBytes{1, 2, 3});
    sendOsc(options_.listen.port, oscMessage("/tracking/eye/CenterVec", {0.0f, 0.6f, 0.8f}));
    return readGazeSample(reader_).has_value();
  }));
  EXPECT_FLOAT_EQ(readGazeSample(reader_)->z, -0.8f);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(finish(), kBridgeExitOk);
  EXPECT_FALSE(readGazeSample(reader_).has_value());

  const std::string text = contentsOf(status_);
  EXPECT_NE(
      text.find("gaze-osc-bridge: listening on 127.0.0.1:" + std::to_string(options_.listen.port)),
      std::string::npos)
      << text;
  EXPECT_NE(text.find(" samples/s, last direction (0.000, 0.600, -0.800), valid 1, "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(" 0 packets refused"), std::string::npos) << text;
  EXPECT_NE(text.find(" packets refused"), std::string::npos) << text;
  EXPECT_NE(text.find("the shared block is released"), std::string::npos) << text;
  EXPECT_EQ(contentsOf(errors_), "");
}

TEST_F(BridgeRun, TakenPortEndsTheRunWithoutABlock) {
  platform::UdpSocket other = openTestReceiver();
  options_.listen.port = platform::udpLocalPort(other);
  start();
  ASSERT_TRUE(waitFor([this] { return exitCode_.load() >= 0; }));
  platform::closeUdpSocket(other);
  EXPECT_EQ(finish(), kBridgeExitFailed);
  EXPECT_FALSE(gazeBlockExists());
  EXPECT_NE(contentsOf(errors_).find("the port is taken"), std::string::npos);
}

}  // namespace
