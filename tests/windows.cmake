# Tests of the Windows build, run under Wine in a cross-build: the Windows side of the platform
# layer here; the gaze link's tests come from gaze.cmake, built for Windows as they are.
gaze_add_test(test_platform_win32
  SOURCES test_platform_win32.cpp
  LIBS gaze_platform gaze_clock gaze_test_support
  LOCK_GAZE_BLOCK)
