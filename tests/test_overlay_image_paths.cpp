// The picture operations when the file system cannot answer, and where they look when nothing is
// under the working directory, with the path queries replaced by ones that answer on demand (they
// link in place of the platform's own), against the stand-in runtime.
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/program_path.h"
#include "tests/support/sim_fixture.h"
#include "vr/overlay_images.h"

namespace {

// The closing slash is needed: pathBesideProgramUtf8 appends the relative path directly, and
// queryPathExists knows a path beside the program by this prefix.
constexpr char kProgramFolder[] = "/program folder/";

// The answers the replaced path queries give. The test tables fill the fields by position, so
// their order matters, and fields left out of a row keep these defaults. The same reason serves a
// failed existence query and a failed resolution.
struct FakePaths {
  platform::PathStatus exists = platform::PathStatus::kPresent;  // under the working directory
  bool resolves = true;
  std::string reason;
  bool programKnown = true;
  platform::PathStatus existsBesideProgram = platform::PathStatus::kAbsent;
};

// The replaced functions have fixed signatures and no object to ask, so they read their answers
// here. startCase sets them and TearDown puts the defaults back.
FakePaths fake;

}  // namespace

namespace platform {

// The prefix of the path decides which of the two answers is given, so one call can say absent for
// the working directory and the next present beside the program. The error text is touched only
// for kError.
PathStatus queryPathExists(const char* path, std::string& errorText) {
  const bool besideProgram = std::string(path).starts_with(kProgramFolder);
  const PathStatus status = besideProgram ? fake.existsBesideProgram : fake.exists;
  if (status == PathStatus::kError) errorText = fake.reason;
  return status;
}

bool pathBesideProgramUtf8(const char* relativePath, std::string& out, std::string& errorText) {
  if (!fake.programKnown) {
    errorText = "no such process";
    return false;
  }
  // The result is already absolute and does not carry the "/resolved/" mark, which lets a test
  // tell from the offered path which way it was found.
  out = std::string(kProgramFolder) + relativePath;
  return true;
}

bool absolutePathUtf8(const char* path, std::string& out, std::string& errorText) {
  if (!fake.resolves) {
    errorText = fake.reason;
    return false;
  }
  // The prefix marks a path that went through this function: assets/gaze_cursor.png becomes
  // /resolved/assets/gaze_cursor.png.
  out = std::string("/resolved/") + path;
  return true;
}

// Leaves the path unchanged, so the trace shows exactly what the functions above built.
void preferRuntimeReadablePath(std::string& /*path*/) {}

}  // namespace platform

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class OverlayImagePathsTest : public sim_test::SimTest {
 protected:
  // A fresh connection with both overlays made, an empty trace and `paths` in force.
  void startCase(const FakePaths& paths) {
    if (sim().connected()) vr::VR_Shutdown();
    sim().reset();
    app = GazeOverlayApp{};
    vr::EVRInitError initError = vr::VRInitError_None;
    vr::VR_Init(&initError, vr::VRApplication_Overlay, nullptr);
    ASSERT_EQ(initError, vr::VRInitError_None);
    // Both overlays get a handle up front, so what a case reports comes from the picture operation
    // and not from a missing overlay.
    for (OverlaySlot* slot : {&app.cursor, &app.target}) {
      ASSERT_EQ(
          vr::VROverlay()->CreateOverlay(slot->key.c_str(), slot->name.c_str(), &slot->handle),
          vr::VROverlayError_None);
    }
    // Drops the calls made while connecting and creating the overlays; the tests then see only
    // those of the operation under test.
    sim().clearTrace();
    fake = paths;
  }

  void TearDown() override {
    // The answers are global and would otherwise carry over into the next test in the same
    // program.
    fake = {};
    SimTest::TearDown();
  }

  GazeOverlayApp app;
};

TEST_F(OverlayImagePathsTest, NothingUnderTheWorkingDirectoryIsLookedForBesideTheProgram) {
  using platform::PathStatus;
  struct Case {
    const char* name;
    FakePaths paths;
    const char* offeredPath;   // null: the runtime is not asked
    const char* expectedLine;  // no file is there: the runtime refuses what it is offered
  };
  // In the first row a look beside the program would answer kError and give a "Cannot check image
  // file" line, so the runtime's refusal proves that the search ended at the working directory. In
  // the fourth row the picture is marked present beside the program, but with that folder unknown
  // it still counts as not found.
  const Case cases[] = {
      {"under the working directory: the program's folder is not looked at",
       {PathStatus::kPresent, true, "", true, PathStatus::kError},
       "/resolved/assets/gaze_cursor.png",
       "Error setting cursor texture: VROverlayError_UnableToLoadFile\n"},
      {"only beside the program",
       {PathStatus::kAbsent, true, "", true, PathStatus::kPresent},
       "/program folder/assets/gaze_cursor.png",
       "Error setting cursor texture: VROverlayError_UnableToLoadFile\n"},
      {"in neither place",
       {PathStatus::kAbsent, true, "", true, PathStatus::kAbsent},
       nullptr,
       "Image file not found: assets/gaze_cursor.png\n"},
      {"the program's folder unknown",
       {PathStatus::kAbsent, true, "", false, PathStatus::kPresent},
       nullptr,
       "Image file not found: assets/gaze_cursor.png\n"},
      {"beside the program, but that cannot be checked",
       {PathStatus::kAbsent, true, "Permission denied", true, PathStatus::kError},
       nullptr,
       "Cannot check image file: assets/gaze_cursor.png: Permission denied\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    startCase(k.paths);
    CaptureStderr();
    EXPECT_FALSE(setCursorImage(app));
    EXPECT_EQ(GetCapturedStderr(), k.expectedLine);
    const std::vector<sim::Call> offered = sim_test::callsOf(trace(), "SetOverlayFromFile");
    if (k.offeredPath == nullptr) {
      EXPECT_TRUE(offered.empty());
    } else {
      ASSERT_EQ(offered.size(), 1u);
      // The quotes make the whole argument match. Without them, "/program
      // folder/assets/gaze_cursor.png" would also be found inside a longer path such as one with
      // "/resolved/" in front.
      EXPECT_NE(offered[0].args.find(std::string("\"") + k.offeredPath + "\""), std::string::npos)
          << offered[0].args;
    }
  }
}

TEST_F(OverlayImagePathsTest, UnanswerableQueriesGiveOneLineAndNeverReachTheRuntime) {
  struct Case {
    const char* name;
    FakePaths paths;
    // A pointer to the operation lets the rows cover both the cursor and the target picture with
    // one loop.
    bool (*setImage)(GazeOverlayApp&);
    const char* expectedLine;
  };
  // An unknown answer must not be taken for an absent file: existsBesideProgram keeps its default
  // kAbsent here, so a search that went on would end in "Image file not found" instead of the
  // expected line.
  const Case cases[] = {
      {"existence unknown, with a reason",
       {platform::PathStatus::kError, true, "Input/output error"},
       setCursorImage,
       "Cannot check image file: assets/gaze_cursor.png: Input/output error\n"},
      {"existence unknown, no reason given",
       {platform::PathStatus::kError, true, ""},
       setTargetImage,
       "Cannot check image file: assets/gaze_target.png\n"},
      {"path cannot be made absolute",
       {platform::PathStatus::kPresent, false, "Numerical result out of range"},
       setTargetImage,
       "Cannot resolve image file path: assets/gaze_target.png: Numerical result out of range\n"},
      {"path cannot be made absolute, no reason given",
       {platform::PathStatus::kPresent, false, ""},
       setCursorImage,
       "Cannot resolve image file path: assets/gaze_cursor.png\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    startCase(k.paths);
    CaptureStderr();
    EXPECT_FALSE(k.setImage(app));
    EXPECT_EQ(GetCapturedStderr(), k.expectedLine);
    // Stricter than looking for SetOverlayFromFile alone: no runtime call at all may follow the
    // trace cleared in startCase.
    EXPECT_TRUE(sim_test::methodNames(trace()).empty());
  }
}

}  // namespace
