# What the tests need in a cross-build for Windows: GoogleTest built from its sources with the
# cross compiler (the build machine's GoogleTest libraries are for the build machine), and Wine
# to run the test programs, for test discovery and for CTest.

set(GAZE_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH
    "GoogleTest's sources, built with the cross compiler (Debian package googletest)")
if(NOT EXISTS "${GAZE_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${GAZE_GOOGLETEST_SOURCE}: install "
                      "Debian's googletest package, or pass -DGAZE_GOOGLETEST_SOURCE=<folder>.")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${GAZE_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL
                 SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

find_program(GAZE_WINE NAMES wine64 wine HINTS /usr/lib/wine /usr/lib64/wine
             DOC "Wine, which runs the Windows test programs")
# The server itself, not a wrapper script that may pin its persistence.
find_program(GAZE_WINESERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine /usr/lib64/wine
             DOC "Wine's server, started ahead of the test programs")
if(NOT GAZE_WINE OR NOT GAZE_WINESERVER)
  message(FATAL_ERROR "Wine not found: the Windows tests run under Wine. Install Debian's wine64 "
                      "(scripts/setup-windows does), or configure with -DGAZE_BUILD_TESTS=OFF.")
endif()

set(GAZE_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine/prefix")
configure_file("${CMAKE_CURRENT_LIST_DIR}/wine_run.in" "${CMAKE_BINARY_DIR}/wine/wine-run" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
# Used by every test program made below this folder, by discovery and by CTest alike.
set(GAZE_WINE_RUN "${CMAKE_BINARY_DIR}/wine/wine-run")
set(CMAKE_CROSSCOMPILING_EMULATOR "${GAZE_WINE_RUN}")
