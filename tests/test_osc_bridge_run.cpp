// gaze-osc-bridge running for real on loopback UDP, read back through the product's gaze link:
// oscsend (a sender nobody here wrote), our own test sender, forwarding, stop signals, the
// port-taken advice followed to the end, forward targets that reach the bridge, and bad arguments.
// Every port is one the OS chose, proven free by the bind that takes it.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/gaze_block_layout.h"
#include "gaze/gaze_link.h"
#include "platform/instance_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/gaze_producer.h"
#include "tests/support/osc_packets.h"
#include "tests/support/test_waits.h"

namespace {

using Clock = std::chrono::steady_clock;

class BridgeProgram : public ::testing::Test {
 protected:
  void TearDown() override {
    if (bridge_.id >= 0) {
      waitForChild(bridge_, std::chrono::milliseconds(0));  // kills one a failed check left running
    }
    disconnectGazeLink(reader_);
  }

  // Starts the bridge on `port` (first) or on ports the OS chose, until one is free, and connects
  // the reader to its block.
  void start(std::vector<std::string> extra = {}, std::uint16_t port = 0) {
    extra.insert(extra.begin(), {"--listen", ""});
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = attempt == 0 && port != 0 ? port : freeUdpPort();
      extra[1] = std::to_string(port_);
      bridge_ = startProgram(GAZE_OSC_BRIDGE_PATH, extra, outPath_);
      ASSERT_GT(bridge_.id, 0);
      bool connected = false;
      ASSERT_TRUE(waitFor([&] {
        connected = connectGazeLink(reader_);
        return connected || output().find("cannot listen") != std::string::npos;
      })) << output();
      if (connected) return;
      ASSERT_NE(output().find("the port is taken"), std::string::npos) << output();
      waitForChild(bridge_);  // taken meanwhile by another program: another port
    }
    FAIL() << "no free port in five: " << output();
  }

  int stop(int signalNumber = SIGTERM) {
    signalChild(bridge_, signalNumber);
    return waitForChild(bridge_).value_or(-1);
  }

  // Sends `packets` in order until the reader's sample satisfies `condition` (UDP may drop a
  // datagram).
  bool sendUntil(const std::vector<OscBytes>& packets, const std::function<bool()>& condition) {
    return waitFor([&] {
      for (const OscBytes& packet : packets) sendOsc(port_, packet);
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
  ChildProcess bridge_;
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

// Our sender: bundles, a blink, malformed packets (refused, and the bridge goes on), and the
// timeout.
TEST_F(BridgeProgram, BundlesBlinkMalformedAndTimeout) {
  start({"--timeout", "0.3"});
  ASSERT_TRUE(
      sendUntil({oscBundle({oscMessage("/tracking/eye/CenterVec", {1.0f, 0.0f, 0.0f}),
                            oscBundle({oscMessage("/tracking/eye/EyesClosedAmount", {0.0f})})})},
                [this] { return sampleNear(1.0f, 0.0f, 0.0f); }));
  ASSERT_TRUE(sendUntil({oscMessage("/tracking/eye/EyesClosedAmount", {0.9f})},
                        [this] { return !readGazeSample(reader_).has_value(); }));
  // The eyes open again: the next look brings the sample back.
  ASSERT_TRUE(sendUntil({oscMessage("/tracking/eye/EyesClosedAmount", {0.0f}),
                         oscMessage("/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f})},
                        [this] { return sampleNear(0.0f, 0.0f, -1.0f); }));

  // Three malformed packets, which the bridge refuses and goes on (the status line below counts
  // them).
  sendOsc(port_, OscBytes(4000, 0xff));
  sendOsc(port_, oscMessage("/tracking/eye/CenterVec", {0.0f, 1.0f, 0.0f, 5.0f}));
  sendOsc(port_, OscBytes{'#', 'b', 'u', 'n'});
  ASSERT_TRUE(sendUntil({oscMessage("/tracking/eye/CenterVec", {0.0f, 1.0f, 0.0f})},
                        [this] { return sampleNear(0.0f, 1.0f, 0.0f); }));
  // Nothing more comes: the sample goes after the timeout, and not long before it.
  const auto lastSent = Clock::now();
  ASSERT_TRUE(waitFor([this] { return !readGazeSample(reader_).has_value(); }));
  EXPECT_GE(Clock::now() - lastSent, std::chrono::milliseconds(250));
  // The first status line comes 5 s after the start.
  EXPECT_TRUE(waitFor([this] { return output().find(" refused") != std::string::npos; },
                      std::chrono::seconds(10)))
      << output();
  EXPECT_NE(output().find(", valid 0, 3 packets refused\n"), std::string::npos) << output();
  EXPECT_EQ(stop(), 0);
}

// Every packet goes on to the forward target unchanged, malformed ones too. The target given by
// name as well: "localhost" may resolve first to ::1, which the IPv4 listen socket cannot send to.
TEST_F(BridgeProgram, ForwardsEveryPacketUnchanged) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    std::string errorText;
    platform::UdpSocket target = openTestReceiver(errorText);
    ASSERT_NE(target.handle, -1) << errorText;
    const std::uint16_t targetPort = platform::udpLocalPort(target);
    start({"--forward", std::string(host) + ":" + std::to_string(targetPort), "--quiet"});
    for (const OscBytes& packet :
         {oscMessage("/tracking/eye/CenterVec", {0.0f, 0.0f, 1.0f}), OscBytes{1, 2, 3}}) {
      OscBytes received;
      EXPECT_TRUE(waitFor([&] {
        sendOsc(port_, packet);
        received = receiveOsc(target, 50);
        return !received.empty();
      })) << output();
      EXPECT_EQ(received, packet);
    }
    platform::closeUdpSocket(target);
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(output(), "");
    disconnectGazeLink(reader_);
  }
}

// A forward target that reaches the bridge's own socket, in any form, would send every packet
// round for ever: refused as an argument before anything is bound or made.
TEST_F(BridgeProgram, ForwardToItselfIsRefused) {
  const std::string port = std::to_string(freeUdpPort());
  struct Case {
    std::string listen, forward;
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, "127.0.0.1:" + port}, {"0.0.0.0:" + port, "127.0.0.1:" + port},
      {"0.0.0.0:" + port, "localhost:" + port},   {"127.0.0.1:" + port, "0.0.0.0:" + port},
      {"[::]:" + port, "[::1]:" + port},          {"[::]:" + port, "[::ffff:127.0.0.1]:" + port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen + " " + c.forward);
    ChildProcess bridge = startProgram(GAZE_OSC_BRIDGE_PATH,
                                       {"--listen", c.listen, "--forward", c.forward}, outPath_);
    EXPECT_EQ(waitForChild(bridge), 2) << output();
    EXPECT_NE(output().find("reaches the address the bridge listens on"), std::string::npos)
        << output();
    EXPECT_FALSE(gazeBlockExists());
  }
}

// A taken port: one line naming the address and both ways out, exit code 1, no block made. The
// way that keeps the other receiver on its port, followed as written, beside a stand-in for the
// social-VR application (input on a port the OS chose, output to the port after it, as 9000 and
// 9001): the hub's packets reach both, and the application's output does not come back to its
// input. The advised port is the bridge's side port or one after it, never a known tool's.
TEST_F(BridgeProgram, PortTakenAdviceWorks) {
  std::string errorText;
  platform::InstanceLock bridgeLock;
  if (platform::holdInstanceLock("gaze-osc-bridge.running", bridgeLock, errorText) !=
      platform::InstanceLockResult::kHeld) {
    GTEST_SKIP()
        << "a bridge outside this test runs on this machine: the advice is then to stop it";
  }
  platform::releaseInstanceLock(bridgeLock);
  platform::UdpSocket other = openTestReceiver(errorText);
  ASSERT_NE(other.handle, -1) << errorText;
  const std::uint16_t otherPort = platform::udpLocalPort(other);
  const std::string address = "127.0.0.1:" + std::to_string(otherPort);
  ChildProcess bridge = startProgram(GAZE_OSC_BRIDGE_PATH, {"--listen", address}, outPath_);
  EXPECT_EQ(waitForChild(bridge), 1);
  const std::string text = output();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("cannot listen on " + address + ": the port is taken"), std::string::npos)
      << text;
  EXPECT_NE(text.find("give it to --listen"), std::string::npos) << text;
  EXPECT_FALSE(gazeBlockExists());

  const std::string pointAt = "point the hub's OSC output at 127.0.0.1:";
  const std::size_t at = text.find(pointAt);
  ASSERT_NE(at, std::string::npos) << text;
  const std::uint16_t advisedPort =
      static_cast<std::uint16_t>(std::stoi(text.substr(at + pointAt.size())));
  const std::string advised = "127.0.0.1:" + std::to_string(advisedPort);
  EXPECT_GE(advisedPort, 9100) << text;
  EXPECT_LT(advisedPort, 9116) << text;
  for (const int known : {9000, 9001, 8888, 8889, 9015, 9942, 41463}) {
    EXPECT_NE(advisedPort, known) << text;
  }
  const std::string recipe = pointAt + std::to_string(advisedPort) +
                             " and start gaze-osc-bridge --listen " + advised + " --forward " +
                             address + "\n";
  ASSERT_NE(text.find(recipe), std::string::npos) << text;
  // The advised port, or (when another program took it since) one the OS chose: the hub sends
  // there.
  start({"--forward", address}, advisedPort);
  const OscBytes look = oscMessage("/tracking/eye/CenterVec", {0.0f, 0.6f, 0.8f});
  OscBytes received;
  EXPECT_TRUE(waitFor([&] {
    sendOsc(port_, look);
    received = receiveOsc(other, 50);
    return !received.empty() && sampleNear(0.0f, 0.6f, -0.8f);
  })) << output();
  EXPECT_EQ(received, look);
  const OscBytes own = oscMessage("/avatar/change", {1.0f});
  for (int i = 0; i < 5; ++i) {
    sendOsc(static_cast<std::uint16_t>(otherPort + 1), own);
  }
  for (OscBytes back = receiveOsc(other, 200); !back.empty(); back = receiveOsc(other, 200)) {
    EXPECT_NE(back, own) << "the application's own output came back to its input";
  }
  platform::closeUdpSocket(other);
  EXPECT_EQ(stop(), 0);
}

// Several targets each get every packet; one that refuses them is said once, and the others go
// on. (A broadcast address without the socket's leave to broadcast refuses every send.)
TEST_F(BridgeProgram, ForwardsToEveryTargetAndSaysARefusalOnce) {
  std::string errorText;
  platform::UdpSocket first = openTestReceiver(errorText);
  platform::UdpSocket second = openTestReceiver(errorText);
  ASSERT_NE(first.handle, -1) << errorText;
  ASSERT_NE(second.handle, -1) << errorText;
  const std::string refused = "255.255.255.255:9";
  start({"--forward", "127.0.0.1:" + std::to_string(platform::udpLocalPort(first)), "--forward",
         refused, "--forward", "127.0.0.1:" + std::to_string(platform::udpLocalPort(second)),
         "--quiet"});
  for (const float y : {0.1f, 0.2f, 0.3f}) {
    const OscBytes packet = oscMessage("/tracking/eye/CenterVec", {0.0f, y, 1.0f});
    OscBytes toFirst;
    OscBytes toSecond;
    EXPECT_TRUE(waitFor([&] {
      sendOsc(port_, packet);
      if (toFirst.empty()) toFirst = receiveOsc(first, 50);
      if (toSecond.empty()) toSecond = receiveOsc(second, 50);
      return !toFirst.empty() && !toSecond.empty();
    })) << output();
    EXPECT_EQ(toFirst, packet);
    EXPECT_EQ(toSecond, packet);
  }
  platform::closeUdpSocket(first);
  platform::closeUdpSocket(second);
  EXPECT_EQ(stop(), 0);
  const std::string text = output();
  const std::string line = "gaze-osc-bridge: cannot forward to " + refused + "\n";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("cannot forward to 127.0.0.1"), std::string::npos) << text;
}

// The bridge's log, where --log puts it: the lines it printed, from its start to its exit code,
// for a run refused a taken port and for a run that was stopped.
TEST_F(BridgeProgram, KeepsItsLogWhereToldToTheExitCode) {
  const std::string logPath = testing::TempDir() + "gaze_osc_bridge_test.log";
  std::remove(logPath.c_str());
  std::string errorText;
  platform::UdpSocket other = openTestReceiver(errorText);
  ASSERT_NE(other.handle, -1) << errorText;
  const std::string address = "127.0.0.1:" + std::to_string(platform::udpLocalPort(other));
  ChildProcess refused =
      startProgram(GAZE_OSC_BRIDGE_PATH, {"--listen", address, "--log", logPath}, outPath_);
  EXPECT_EQ(waitForChild(refused), 1);
  platform::closeUdpSocket(other);
  const std::string printed = output();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;

  start({"--log", logPath});
  EXPECT_EQ(stop(), 0);
  // Refused options (saved ones the runtime started it with, say) go to the log's usual place.
  const std::string logFolder = testing::TempDir() + "bridge-logs";
  setenv("GAZE_OVERLAY_LOG_DIR", logFolder.c_str(), 1);
  ChildProcess badOptions = startProgram(GAZE_OSC_BRIDGE_PATH, {"--timeout", "0"}, outPath_);
  unsetenv("GAZE_OVERLAY_LOG_DIR");
  EXPECT_EQ(waitForChild(badOptions), 2);
  const std::string refusal = readFile(logFolder + "/gaze-osc-bridge.log");
  EXPECT_NE(refusal.find("Try gaze-osc-bridge --help"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("gaze-osc-bridge ended, exit code 2"), std::string::npos) << refusal;

  const std::string logged = readFile(logPath);
  std::remove(logPath.c_str());
  const std::vector<std::string> inOrder = {
      "gaze-osc-bridge " GAZE_OVERLAY_VERSION " started",
      "program: ",
      "working directory: ",
      printed.substr(0, printed.size() - 1),
      "gaze-osc-bridge ended, exit code 1",
      "gaze-osc-bridge " GAZE_OVERLAY_VERSION " started",
      "publishing to the shared block",
      "gaze-osc-bridge: stopped; the shared block is released",
      "gaze-osc-bridge ended, exit code 0"};
  std::size_t at = 0;
  for (const std::string& text : inOrder) {
    at = logged.find(text, at);
    ASSERT_NE(at, std::string::npos) << "no " << text << " in order in:\n" << logged;
  }
}

TEST_F(BridgeProgram, BadArgumentsExitTwo) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--listen", "70000"},
                                               {"--forward", "9001"},
                                               {"--closed-threshold", "nan"},
                                               {"--closed-threshold", "1.5"},
                                               {"--timeout", "0"},
                                               {"stray"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    ChildProcess bridge = startProgram(GAZE_OSC_BRIDGE_PATH, args, outPath_);
    EXPECT_EQ(waitForChild(bridge), 2);
    EXPECT_NE(output().find("Try gaze-osc-bridge --help"), std::string::npos) << output();
  }
  EXPECT_FALSE(gazeBlockExists());
}

// The help says each number's range in words, not in CLI11's "FLOAT:FLOAT in [0 - 1]".
TEST_F(BridgeProgram, HelpSaysTheRanges) {
  ChildProcess bridge = startProgram(GAZE_OSC_BRIDGE_PATH, {"--help"}, outPath_);
  EXPECT_EQ(waitForChild(bridge), 0);
  const std::string text = output();
  EXPECT_NE(text.find("--closed-threshold NUMBER"), std::string::npos) << text;
  EXPECT_NE(text.find("EyesClosedAmount (0 to 1)"), std::string::npos) << text;
  EXPECT_NE(text.find("seconds (0.001 to 3600)"), std::string::npos) << text;
  EXPECT_EQ(text.find("FLOAT"), std::string::npos) << text;
}

}  // namespace
