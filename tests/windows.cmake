# Tests of the Windows build, run under Wine in a cross-build: the Windows side of the platform
# layer here; the gaze link's tests come from gaze.cmake, built for Windows as they are. Nothing
# here in a Linux build.
if(NOT WIN32)
  return()
endif()

gaze_add_test(test_platform_win32
  SOURCES test_platform_win32.cpp
  LIBS gaze_platform gaze_clock gaze_environment gaze_test_support
  LOCK_GAZE_BLOCK)

# The OSC bridge as built starts under Wine and reads its command line (its run is tested in
# process by producers.cmake's tests).
if(CMAKE_CROSSCOMPILING)
  # Both its exit code and its usage text count: a pass expression alone would ignore the former.
  add_test(NAME windows.OscBridgeHelp
    COMMAND bash -c [[out=$("$0" "$1" --help) && grep -q -e "--listen \[HOST:\]PORT" <<<"$out"]]
            "${GAZE_WINE_RUN}" "$<TARGET_FILE:gaze-osc-bridge>")
  set_tests_properties(windows.OscBridgeHelp PROPERTIES LABELS windows)
endif()

# The program as built, and runs of it under Wine against the stand-in openvr_api.dll, with the
# Windows gaze publisher as the producer. Runs in a cross-build only: they start Wine themselves.
find_package(Python3 COMPONENTS Interpreter)
if(CMAKE_CROSSCOMPILING AND Python3_FOUND AND TARGET gaze-overlay AND TARGET openvr_api
   AND TARGET gaze-publish)
  # The interpreter by its path, not as the imported target: CMake would start a target through
  # the cross-build's emulator, and Wine, running a Linux program, drops its exit code.
  foreach(group IN ITEMS ProgramFile EndToEnd)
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

# The five programs' help, version and refusal of a bad option under Wine, as on Linux.
if(CMAKE_CROSSCOMPILING AND Python3_FOUND AND TARGET gaze-overlay AND TARGET gaze-publish)
  add_test(NAME windows.command_lines
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_command_lines.py"
            --version "${PROJECT_VERSION}" --wine-run "${GAZE_WINE_RUN}"
            "$<TARGET_FILE:gaze-overlay>" "$<TARGET_FILE:gaze-publish>"
            "$<TARGET_FILE:gaze-osc-bridge>" "$<TARGET_FILE:gaze-overlay-register>"
            "$<TARGET_FILE:gaze-validate>")
  set_tests_properties(windows.command_lines PROPERTIES LABELS windows TIMEOUT 240)
endif()

# The registration tool's file checks with Windows paths, and the tool run under Wine against the
# stand-in openvr_api.dll: register, status, remove and each refusal, as on Linux. The interpreter
# by its path, as above.
gaze_add_test(test_register
  SOURCES test_register.cpp
  LIBS gaze_register_core JsonCpp::JsonCpp)
target_compile_definitions(test_register PRIVATE GAZE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
if(CMAKE_CROSSCOMPILING AND Python3_FOUND AND TARGET gaze-overlay-register AND TARGET openvr_api)
  foreach(group IN ITEMS Registration Refusals)
    add_test(NAME windows.register.${group}
      COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_register.py"
              --tool "$<TARGET_FILE:gaze-overlay-register>"
              --manifest "${PROJECT_SOURCE_DIR}/app/gaze-overlay.vrmanifest"
              --assets "${PROJECT_SOURCE_DIR}/assets"
              --client-library "$<TARGET_FILE:openvr_api>"
              --scratch "${CMAKE_BINARY_DIR}/wine/register-runs"
              --wine-run "${GAZE_WINE_RUN}" ${group})
    set_tests_properties(windows.register.${group} PROPERTIES
      LABELS "windows;e2e" TIMEOUT 180)
  endforeach()
endif()

# gaze-overlay and the bridge registered in one run, started by the stand-in runtime's session and
# ended by its quit, under Wine. The interpreter by its path, as above.
if(CMAKE_CROSSCOMPILING AND Python3_FOUND AND TARGET gaze-overlay-register AND TARGET openvr_api
   AND TARGET vrsim-session)
  add_test(NAME windows.autostart
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_autostart.py"
            --overlay "$<TARGET_FILE:gaze-overlay>" --bridge "$<TARGET_FILE:gaze-osc-bridge>"
            --register "$<TARGET_FILE:gaze-overlay-register>"
            --session "$<TARGET_FILE:vrsim-session>" --client-library "$<TARGET_FILE:openvr_api>"
            --manifest "${PROJECT_SOURCE_DIR}/app/gaze-overlay.vrmanifest"
            --assets "${PROJECT_SOURCE_DIR}/assets" --scratch "${CMAKE_BINARY_DIR}/wine/autostart-runs"
            --wine-run "${GAZE_WINE_RUN}")
  set_tests_properties(windows.autostart PROPERTIES
    LABELS "windows;e2e" RESOURCE_LOCK gaze_block TIMEOUT 240)
endif()

# The per-user installer built from this build's programs (with the stand-in openvr_api.dll as
# the runtime), installed, upgraded and uninstalled in a fresh Wine prefix of its own.
if(CMAKE_CROSSCOMPILING AND Python3_FOUND AND TARGET openvr_api AND TARGET vrsim-session)
  set(_gaze_installer_programs "")
  foreach(program IN LISTS GAZE_PACKAGE_PROGRAMS)
    if(TARGET ${program})
      list(APPEND _gaze_installer_programs --program "$<TARGET_FILE:${program}>")
    endif()
  endforeach()
  add_test(NAME windows.installer
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/windows/test_installer.py"
            ${_gaze_installer_programs} --dll "$<TARGET_FILE:openvr_api>"
            --session "$<TARGET_FILE:vrsim-session>" --source "${PROJECT_SOURCE_DIR}"
            --version "${PROJECT_VERSION}" --wine "${GAZE_WINE}" --wineserver "${GAZE_WINESERVER}"
            --scratch "${CMAKE_BINARY_DIR}/wine/installer-runs")
  set_tests_properties(windows.installer PROPERTIES LABELS "windows;e2e;package" TIMEOUT 600)
endif()

# The tools' pause before a console made for one alone closes, built for Windows as for
# Linux; and the tools' consoles and the stand-in runtime's settings under Wine. The interpreter by
# its path, as above.
gaze_add_test(test_console_pause
  SOURCES test_console_pause.cpp
  LIBS gaze_console_pause)
if(CMAKE_CROSSCOMPILING AND Python3_FOUND AND TARGET gaze-overlay-register AND TARGET openvr_api
   AND TARGET gaze-validate)
  foreach(group IN ITEMS Console StandIn)
    add_test(NAME windows.runs.${group}
      COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/windows/test_windows_runs.py"
              --register "$<TARGET_FILE:gaze-overlay-register>"
              --validate "$<TARGET_FILE:gaze-validate>"
              --program "$<TARGET_FILE:gaze-overlay>" --dll "$<TARGET_FILE:openvr_api>"
              --manifest "${PROJECT_SOURCE_DIR}/app/gaze-overlay.vrmanifest"
              --assets "${PROJECT_SOURCE_DIR}/assets" --wine-run "${GAZE_WINE_RUN}"
              --scratch "${CMAKE_BINARY_DIR}/wine/tool-runs" ${group})
    set_tests_properties(windows.runs.${group} PROPERTIES LABELS "windows;e2e" TIMEOUT 240)
  endforeach()
endif()
