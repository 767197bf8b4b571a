// The out-of-process interface of the stand-in runtime: a scenario file read at load and the
// trace written as JSON lines, both named by environment variables that CTest sets here.
#include <json/json.h>
#include <openvr.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_fixture.h"

namespace {

std::vector<Json::Value> traceLinesFrom(std::streamoff offset) {
  std::ifstream file(std::getenv("GAZE_SIM_TRACE"), std::ios::binary);
  file.seekg(offset);
  std::vector<Json::Value> lines;
  std::string line;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  while (std::getline(file, line)) {
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors)) << line;
    lines.push_back(value);
  }
  return lines;
}

std::streamoff traceSize() {
  std::ifstream file(std::getenv("GAZE_SIM_TRACE"), std::ios::binary | std::ios::ate);
  return file ? static_cast<std::streamoff>(file.tellg()) : 0;
}

// No fixture reset here: it would drop the scenario the file gave.
TEST(SimFilesTest, ScenarioFileSetsTheStartAndTraceGoesToTheFile) {
  ASSERT_NE(std::getenv("GAZE_SIM_TRACE"), nullptr);
  sim::SimControl& sim = sim_test::simControl();
  const std::streamoff before = traceSize();

  vr::EVRInitError error = vr::VRInitError_Unknown;
  vr::IVRSystem* system = vr::VR_Init(&error, vr::VRApplication_Overlay, nullptr);
  ASSERT_EQ(error, vr::VRInitError_None);
  vr::IVROverlay* overlay = vr::VROverlay();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t handle = 0;
  ASSERT_EQ(overlay->CreateOverlay("k", "n", &handle), vr::VROverlayError_None);
  vr::TrackedDevicePose_t pose{};
  system->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverseStanding, 0.0f, &pose, 1);
  // The example starts with the head pitched down by 10 degrees.
  EXPECT_NEAR(pose.mDeviceToAbsoluteTracking.m[1][2], 0.17364818f, 1e-6f);
  overlay->GetOverlayColor(handle, nullptr, nullptr, nullptr);
  vr::VR_Shutdown();

  // With a trace file nothing is kept in memory.
  EXPECT_TRUE(sim.trace().empty());
  const std::vector<Json::Value> lines = traceLinesFrom(before);
  std::vector<std::string> methods;
  for (const Json::Value& line : lines) {
    methods.push_back(line["method"].asString());
    for (const char* field : {"t", "args", "result", "handle", "unexpected"}) {
      EXPECT_TRUE(line.isMember(field)) << field << " in " << line.toStyledString();
    }
  }
  EXPECT_EQ(methods,
            (std::vector<std::string>{
                "Init", "IsInterfaceVersionValid", "GetGenericInterface", "GetGenericInterface",
                "CreateOverlay", "GetDeviceToAbsoluteTrackingPose", "GetOverlayColor", "Cleanup"}));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[4]["args"].asString(), R"("k", "n")");
  EXPECT_EQ(lines[4]["result"].asString(), "VROverlayError_None");
  EXPECT_EQ(lines[4]["handle"].asUInt64(), handle);
  EXPECT_EQ(lines[5]["args"].asString(), "TrackingUniverseStanding, 0, 1");
  EXPECT_EQ(lines[5]["result"].asString(), "pose valid");
  EXPECT_TRUE(lines[6]["unexpected"].asBool());
  EXPECT_FALSE(lines[4]["unexpected"].asBool());
  EXPECT_LE(lines[0]["t"].asInt64(), lines[7]["t"].asInt64());
}

}  // namespace
