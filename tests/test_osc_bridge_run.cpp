// gaze-osc-bridge running for real on loopback UDP, read back through the product's gaze link:
// oscsend (a sender nobody here wrote), our own test sender, forwarding, stop signals, the
// port-taken error and bad arguments.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gaze_block.h"
#include "gaze_link.h"
#include "gaze_producer.h"
#include "osc_packets.h"
#include "test_spawn_posix.h"
#include "test_waits.h"

namespace {

using Clock = std::chrono::steady_clock;

class BridgeProgram : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      exitStatusOf(pid_);
    }
    disconnectGazeLink(reader_);
  }

  // Starts the bridge on a free port and connects the reader to its block.
  void start(std::vector<std::string> extra = {}) {
    port_ = freeUdpPort();
    extra.insert(extra.begin(), {"--listen", std::to_string(port_)});
    pid_ = spawnProgram(GAZE_OSC_BRIDGE_PATH, extra, outPath_);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(waitFor([this] { return connectGazeLink(reader_); })) << output();
  }

  int stop(int signalNumber = SIGTERM) {
    kill(pid_, signalNumber);
    const int status = exitStatusOf(pid_);
    pid_ = -1;
    return status;
  }

  // Sends `packet` until the reader's sample satisfies `condition` (UDP may drop a datagram).
  bool sendUntil(const OscBytes& packet, const std::function<bool()>& condition) {
    return waitFor([&] {
      sendOsc(port_, packet);
      return waitFor(condition, std::chrono::milliseconds(50));
    });
  }

  bool sampleNear(float x, float y, float z) {
    const auto sample = readGazeSample(reader_);
    return sample && std::abs(sample->x - x) < 1e-3f && std::abs(sample->y - y) < 1e-3f &&
           std::abs(sample->z - z) < 1e-3f;
  }

  std::string output() const { return readFile(outPath_); }

  GazeBlockGuard guard_;
  GazeOverlayApp reader_;
  std::string outPath_ = testing::TempDir() + "gaze_osc_bridge_out.txt";
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// The worked example from oscsend, both ways; a stop signal withdraws the sample for a reader that
// still holds the block, and removes the block.
TEST_F(BridgeProgram, OscsendGazeReachesTheReader) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    start();
    const std::string port = std::to_string(port_);
    ASSERT_TRUE(waitFor([&] {
      const std::string command = std::string(GAZE_OSCSEND_PATH) + " 127.0.0.1 " + port +
                                  " /tracking/eye/CenterPitchYaw ff -15.252 20.128";
      return std::system(command.c_str()) == 0 &&
             waitFor([this] { return sampleNear(0.332f, 0.263f, -0.905f); },
                     std::chrono::milliseconds(100));
    }));
    const std::string vec = std::string(GAZE_OSCSEND_PATH) + " 127.0.0.1 " + port +
                            " /tracking/eye/CenterVec fff 0 0.6 0.8";
    ASSERT_TRUE(waitFor([&] {
      return std::system(vec.c_str()) == 0 &&
             waitFor([this] { return sampleNear(0.0f, 0.6f, -0.8f); },
                     std::chrono::milliseconds(100));
    }));
    EXPECT_EQ(stop(signalNumber), 0);
    EXPECT_FALSE(readGazeSample(reader_).has_value());
    EXPECT_FALSE(gazeBlockExists());
    EXPECT_NE(output().find("the shared block is released"), std::string::npos) << output();
    disconnectGazeLink(reader_);
  }
}

// Our sender: bundles, a blink, malformed packets (which the bridge survives), and the timeout.
TEST_F(BridgeProgram, BundlesBlinkMalformedAndTimeout) {
  start({"--timeout", "0.3"});
  ASSERT_TRUE(
      sendUntil(oscBundle({oscMessage("/tracking/eye/CenterVec", {1.0f, 0.0f, 0.0f}),
                           oscBundle({oscMessage("/tracking/eye/EyesClosedAmount", {0.0f})})}),
                [this] { return sampleNear(1.0f, 0.0f, 0.0f); }));
  ASSERT_TRUE(sendUntil(oscMessage("/tracking/eye/EyesClosedAmount", {0.9f}),
                        [this] { return !readGazeSample(reader_).has_value(); }));
  ASSERT_TRUE(sendUntil(oscMessage("/tracking/eye/EyesClosedAmount", {0.0f}), [] { return true; }));

  OscBytes garbage(4000, 0xff);
  sendOsc(port_, garbage);
  sendOsc(port_, oscMessage("/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f, 5.0f}));
  sendOsc(port_, OscBytes{'#', 'b', 'u', 'n'});
  ASSERT_TRUE(sendUntil(oscMessage("/tracking/eye/CenterVec", {0.0f, 1.0f, 0.0f}),
                        [this] { return sampleNear(0.0f, 1.0f, 0.0f); }));
  // Nothing more comes: the sample goes after the timeout, and not long before it.
  const auto lastSent = Clock::now();
  ASSERT_TRUE(waitFor([this] { return !readGazeSample(reader_).has_value(); }));
  EXPECT_GE(Clock::now() - lastSent, std::chrono::milliseconds(250));
  EXPECT_EQ(stop(), 0);
}

// Every packet goes on to the forward target unchanged, malformed ones too. The target given by
// name as well: "localhost" may resolve first to ::1, which the IPv4 listen socket cannot send to.
TEST_F(BridgeProgram, ForwardsEveryPacketUnchanged) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    platform::UdpSocket target = openTestReceiver();
    const std::uint16_t targetPort = platform::udpLocalPort(target);
    start({"--forward", std::string(host) + ":" + std::to_string(targetPort), "--quiet"});
    for (const OscBytes& packet :
         {oscMessage("/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f}), OscBytes{1, 2, 3}}) {
      std::vector<unsigned char> received(70000);
      long size = 0;
      ASSERT_TRUE(waitFor([&] {
        sendOsc(port_, packet);
        bool truncated = false;
        size =
            platform::receiveUdpDatagram(target, received.data(), received.size(), 50, truncated);
        return size > 0;
      }));
      received.resize(static_cast<std::size_t>(size));
      EXPECT_EQ(received, packet);
    }
    platform::closeUdpSocket(target);
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(output(), "");
    disconnectGazeLink(reader_);
  }
}

// Forwarding to its own address would send every packet round for ever: refused as an argument.
TEST_F(BridgeProgram, ForwardToItselfIsRefused) {
  const std::string address = "127.0.0.1:" + std::to_string(freeUdpPort());
  const pid_t pid =
      spawnProgram(GAZE_OSC_BRIDGE_PATH, {"--listen", address, "--forward", address}, outPath_);
  EXPECT_EQ(exitStatusOf(pid), 2);
  EXPECT_NE(output().find("is the address the bridge listens on"), std::string::npos) << output();
  EXPECT_FALSE(gazeBlockExists());
}

// A taken port: one line naming the address and both ways out, exit code 1, no block made.
TEST_F(BridgeProgram, PortTakenSaysWhatToDo) {
  platform::UdpSocket other = openTestReceiver();
  const std::string address = "127.0.0.1:" + std::to_string(platform::udpLocalPort(other));
  const pid_t pid = spawnProgram(GAZE_OSC_BRIDGE_PATH, {"--listen", address}, outPath_);
  EXPECT_EQ(exitStatusOf(pid), 1);
  platform::closeUdpSocket(other);
  const std::string text = output();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("cannot listen on " + address), std::string::npos) << text;
  EXPECT_NE(text.find("another OSC receiver"), std::string::npos) << text;
  EXPECT_NE(text.find("--listen another port"), std::string::npos) << text;
  EXPECT_NE(text.find("--forward " + address), std::string::npos) << text;
  EXPECT_FALSE(gazeBlockExists());
}

TEST_F(BridgeProgram, BadArgumentsExitTwo) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--listen", "70000"},
                                               {"--forward", "9001"},
                                               {"--closed-threshold", "nan"},
                                               {"--timeout", "0"},
                                               {"stray"}}) {
    SCOPED_TRACE(args.front());
    const pid_t pid = spawnProgram(GAZE_OSC_BRIDGE_PATH, args, outPath_);
    EXPECT_EQ(exitStatusOf(pid), 2);
    EXPECT_NE(output().find("Try gaze-osc-bridge --help"), std::string::npos) << output();
  }
  EXPECT_FALSE(gazeBlockExists());
}

}  // namespace
