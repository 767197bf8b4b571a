# Tests of the Windows build, run under Wine in a cross-build: the Windows side of the platform
# layer here; the gaze link's tests come from gaze.cmake, built for Windows as they are. Nothing
# here in a Linux build.
if(NOT WIN32)
  return()
endif()

gaze_add_test(test_platform_win32
  SOURCES test_platform_win32.cpp
  LIBS gaze_platform gaze_clock gaze_test_support
  LOCK_GAZE_BLOCK)

# The OSC bridge as built starts under Wine and reads its command line (its run is tested in
# process by producers.cmake's tests).
if(CMAKE_CROSSCOMPILING)
  add_test(NAME windows.OscBridgeHelp
    COMMAND "${GAZE_WINE_RUN}" "$<TARGET_FILE:gaze-osc-bridge>" --help)
  set_tests_properties(windows.OscBridgeHelp PROPERTIES
    LABELS windows PASS_REGULAR_EXPRESSION "--listen TEXT")
endif()

# The program as built, and runs of it under Wine against the stand-in openvr_api.dll, with the
# Windows gaze publisher as the producer. Runs in a cross-build only: they start Wine themselves.
find_package(Python3 COMPONENTS Interpreter)
if(CMAKE_CROSSCOMPILING AND Python3_FOUND AND TARGET gaze-overlay AND TARGET openvr_api
   AND TARGET gaze-publish)
  foreach(group IN ITEMS ProgramFile EndToEnd)
    # The interpreter by its path: as a target it would get the cross-compiling emulator put in
    # front of it, and Wine, running the Linux interpreter, would lose its exit code.
    add_test(NAME windows.${group}
      COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/windows/test_windows_program.py"
              --program "$<TARGET_FILE:gaze-overlay>" --dll "$<TARGET_FILE:openvr_api>"
              --publisher "$<TARGET_FILE:gaze-publish>" --wine-run "${GAZE_WINE_RUN}"
              --assets "${PROJECT_SOURCE_DIR}/assets" --scratch "${CMAKE_BINARY_DIR}/wine/runs"
              ${group})
    set_tests_properties(windows.${group} PROPERTIES
      LABELS "windows;e2e" RESOURCE_LOCK gaze_block TIMEOUT 180)
  endforeach()
endif()
