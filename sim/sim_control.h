// The stand-in runtime's control interface: what an in-process test uses to set the world the
// runtime reports, to make it misbehave, and to read back every call it received.
//
// A test reaches the instance that the client library loaded by opening the same vrclient.so and
// asking its VRClientCoreFactory for kSimControlVersion (tests/support/sim_fixture.h does this).
// Records cross the library boundary by const reference only: the runtime owns every string and
// vector it hands out, and copies what it is given.
#pragma once

#include <openvr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The factory answers this name with the SimControl object. Raise the number whenever SimControl
// or a record below changes shape.
inline constexpr char kSimControlVersion[] = "GazeSimControl_002";

// How the head moves, as a function of the time since Init.
enum class HeadMode : std::int32_t {
  kFixed,       // yawDeg and pitchDeg, held
  kPitchSweep,  // pitch from pitchDeg to pitchToDeg and back once per periodSeconds (triangle)
  kYawTurn,     // yaw from yawDeg on, turning at yawDegPerSecond
  kMatrix,      // `matrix` as given
};

// The head's position and orientation over time. Yaw turns about +Y (positive toward -X, to the
// left); pitch is positive with the head tilted down; there is no roll.
struct HeadMotion {
  HeadMode mode = HeadMode::kFixed;
  vr::HmdVector3_t positionMeters{{0.0f, 1.7f, 0.0f}};
  float yawDeg = 0.0f;
  float pitchDeg = 0.0f;
  float pitchToDeg = 0.0f;
  float periodSeconds = 4.0f;
  float yawDegPerSecond = 0.0f;
  vr::HmdMatrix34_t matrix{};  // kMatrix only
};

// Faults of the start-up, as the client library sees them.
struct InitFaults {
  vr::EVRInitError initError = vr::VRInitError_None;  // what Init answers
  bool offerSystem = true;     // IsInterfaceVersionValid("IVRSystem_023") says valid
  bool handOutSystem = true;   // GetGenericInterface("IVRSystem_023") gives the interface
  bool handOutOverlay = true;  // GetGenericInterface("IVROverlay_028") gives the interface
};

// Makes the runtime refuse overlay calls with `error`. Only methods that answer an EVROverlayError
// can be refused; a refused call changes nothing.
struct OverlayFault {
  std::string method = "*";  // e.g. "SetOverlayFromFile"; "*" for every such method
  vr::EVROverlayError error = vr::VROverlayError_RequestFailed;
  std::string key;  // only the overlay with this key (CreateOverlay: the key asked for)
  vr::VROverlayHandle_t handle = 0;  // only this handle; 0 for any
  std::int64_t fromNs = 0;           // from this time since Init on
};

// One overlay as the runtime holds it.
struct OverlayState {
  vr::VROverlayHandle_t handle = 0;
  std::string key;
  std::string name;
  std::string imagePath;  // as given to SetOverlayFromFile; empty while no picture is set
  std::uint32_t imageWidth = 0;
  std::uint32_t imageHeight = 0;
  float widthMeters = 1.0f;
  std::uint32_t sortOrder = 0;
  float alpha = 1.0f;
  std::uint32_t flags = 0;  // VROverlayFlags bits that are set
  bool visible = false;
  std::uint64_t shownOrder = 0;  // grows with every ShowOverlay of any overlay; 0: never shown
  // The transform in force is the last one set: absolute (hasTransform) or relative to a tracked
  // device (hasRelativeTransform), never both.
  bool hasTransform = false;
  vr::ETrackingUniverseOrigin transformUniverse = vr::TrackingUniverseStanding;
  vr::HmdMatrix34_t transform{};  // the last absolute transform
  bool hasRelativeTransform = false;
  vr::TrackedDeviceIndex_t relativeDevice = vr::k_unTrackedDeviceIndex_Hmd;
  vr::HmdMatrix34_t relativeTransform{};  // in the device's axes
};

// One sample the simulated wearer wrote into the gaze block (the scenario's "wearer").
struct WearerSample {
  std::int64_t timeNs = 0;              // since Init, when taken (written then or soon after)
  std::int64_t sampleTimeNs = 0;        // the shared clock's time it stands for (the mark's time)
  std::uint64_t counter = 0;            // 1 for the first sample, one more for each after it
  vr::HmdVector3_t trueDirection{};     // where the eye looked, in the headset's axes
  vr::HmdVector3_t writtenDirection{};  // with bias and noise, as written
  bool valid = false;                   // the valid word written was 1
};

// One call the runtime received, in the order of arrival.
struct Call {
  std::int64_t timeNs = 0;  // since Init
  std::string method;  // the SDK method name, e.g. "CreateOverlay" or, for the client core, "Init"
  std::string args;    // the inputs in order, ", " between them; strings quoted, enums by name
  std::string result;  // what it answered: an error name, true/false, a handle; empty for void
  vr::VROverlayHandle_t handle = 0;  // the overlay it concerned (CreateOverlay: the new one)
  bool unexpected = false;           // a method the product never calls; answered as unsupported
};

// The control object. Every method acts at once and on the one runtime instance of the process.
class SimControl {
 public:
  // Back to the start state: no connection, overlays, events, faults, scenario or trace; head at
  // (0, 1.7, 0) looking along -Z with a valid pose; dashboard closed; headset connected; the real
  // clock; recording on.
  virtual void reset() = 0;

  // Replaces the clock (nanoseconds, any origin); null restores the real monotonic clock. Set it
  // before Init: times count from the first Init after reset.
  virtual void setTimeSource(std::int64_t (*nowNs)()) = 0;

  // Nanoseconds since the first Init after reset (0 before it).
  virtual std::int64_t nowNs() = 0;

  // Sets how the head moves from now on.
  virtual void setHeadMotion(const HeadMotion& motion) = 0;

  // Sets whether the head pose is reported as valid.
  virtual void setPoseValid(bool valid) = 0;

  // Opens or closes the dashboard.
  virtual void setDashboardOpen(bool open) = 0;

  // Connects or disconnects the headset (device 0).
  virtual void setHeadsetConnected(bool connected) = 0;

  // Queues an event for the overlay `handle`, or for whichever overlay polls next when 0.
  virtual void pushEvent(std::uint32_t eventType, vr::VROverlayHandle_t handle) = 0;

  // Sets the start-up faults used by the next Init and interface requests.
  virtual void setInitFaults(const InitFaults& faults) = 0;

  // Adds a refusal rule; the first rule that matches a call decides its error.
  virtual void addOverlayFault(const OverlayFault& fault) = 0;

  // Removes every refusal rule.
  virtual void clearOverlayFaults() = 0;

  // Loads a scenario (the JSON of sim/README.md) in place of the current one: its start state now,
  // its steps when their time since Init has come. False with the reason in lastError() when the
  // text is not a valid scenario; nothing is changed then.
  virtual bool loadScenario(const char* jsonText) = 0;

  // The reason of the last refused loadScenario.
  virtual const char* lastError() = 0;

  // Stops (true) or resumes recording calls, for benchmarks.
  virtual void setQuiet(bool quiet) = 0;

  // Every call recorded since reset or clearTrace.
  virtual const std::vector<Call>& trace() = 0;

  // Forgets the recorded calls and wearer samples.
  virtual void clearTrace() = 0;

  // Every sample the wearer wrote since reset or clearTrace, also listed in the trace as
  // "WearerSample". Read it while no wearer runs (after VR_Shutdown): the wearer's thread adds to
  // it.
  virtual const std::vector<WearerSample>& wearerSamples() = 0;

  // The overlays that exist now, in creation order.
  virtual const std::vector<OverlayState>& overlays() = 0;

  // Whether a connection is open (between a successful Init and Cleanup).
  virtual bool connected() = 0;

 protected:
  ~SimControl() = default;
};

}  // namespace sim
