// The entry points' shared body: a record with its defaults, exit code 0 however the run ends,
// and an escaping exception turned into one line on standard error.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "app/entry_point.h"

namespace {

// Runs runEntryPoint with small functions passed by plain pointer and checks what comes back.
// recordRun copies the record it is handed into gSeen, so the defaults can be compared field by
// field after the call has returned. The throwing functions let an exception escape, which has to
// end as text on standard error and not as a crash. Standard error is captured before each call
// and read back after it, and reading it back also ends the capture.
GazeOverlayApp gSeen;  // a copy of what the run was handed

void recordRun(GazeOverlayApp& app) { gSeen = app; }
void throwRuntimeError(GazeOverlayApp&) { throw std::runtime_error("path too long"); }
void throwBadAlloc(GazeOverlayApp&) { throw std::bad_alloc(); }
// An int has no what() and does not derive from std::exception, so only a catch-all handler can
// stop it.
void throwNonException(GazeOverlayApp&) { throw 42; }

TEST(EntryPoint, HandsTheRunARecordWithTheDefaults) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(runEntryPoint(recordRun), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(gSeen.vrSystem, nullptr);
  EXPECT_EQ(gSeen.cursor.handle, 0u);
  EXPECT_EQ(gSeen.cursor.key, "VimraCursor");
  EXPECT_EQ(gSeen.cursor.name, "Vimra Cursor");
  EXPECT_FLOAT_EQ(gSeen.cursor.widthMeters, 0.05f);
  EXPECT_EQ(gSeen.target.handle, 0u);
  EXPECT_EQ(gSeen.target.key, "VimraTarget");
  EXPECT_EQ(gSeen.target.name, "Vimra Target");
  EXPECT_FLOAT_EQ(gSeen.target.widthMeters, 0.3f);
  EXPECT_EQ(gSeen.gazeBlock.handle, platform::kNoMapping);
  EXPECT_EQ(gSeen.gazeBlock.view, nullptr);
  EXPECT_TRUE(gSeen.dashboardOnly);
  EXPECT_FLOAT_EQ(gSeen.fadeFullDeg, 45.0f);
  EXPECT_FLOAT_EQ(gSeen.fadeStartDeg, 20.0f);
}

struct EscapeCase {
  const char* name;
  void (*run)(GazeOverlayApp&);
  std::string line;
};

TEST(EntryPoint, AnEscapingExceptionBecomesOneLineAndExitCodeZero) {
  const EscapeCase cases[] = {
      {"std::exception", throwRuntimeError, "Unexpected failure: path too long\n"},
      {"out of memory", throwBadAlloc, "Unexpected failure: std::bad_alloc\n"},
      {"not a std::exception", throwNonException, "Unexpected failure: unknown exception\n"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(runEntryPoint(c.run), 0);
    // The whole text is compared, so an extra line or a missing newline fails too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

}  // namespace
