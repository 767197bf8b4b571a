# gaze_oscpack: OSC decoding for the bridge. Linux takes Debian's liboscpack-dev. The Windows
# cross-build compiles oscpack's OSC part (no networking) from Debian's source package, which
# scripts/setup-windows fetches into .deps/mingw/src; any build may do the same with
# -DGAZE_OSCPACK_SOURCE=<folder> (a fuzzing build, so that the sanitizers see inside the decoder).

if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(GAZE_OSCPACK_SOURCE "${PROJECT_SOURCE_DIR}/.deps/mingw/src/oscpack_1_1_0" CACHE PATH
      "oscpack's sources, compiled into the build instead of Debian's library")
else()
  set(GAZE_OSCPACK_SOURCE "" CACHE PATH
      "oscpack's sources, compiled into the build instead of Debian's library")
endif()

# A fuzzing build takes the sources when they are there (scripts/test's Windows leg fetches them
# before its fuzz leg), so that the sanitizers see the decoder's reads.
set(_gaze_oscpack_fetched "${PROJECT_SOURCE_DIR}/.deps/mingw/src/oscpack_1_1_0")
if(GAZE_BUILD_FUZZ AND NOT GAZE_OSCPACK_SOURCE)
  if(EXISTS "${_gaze_oscpack_fetched}/.unpacked")
    set(GAZE_OSCPACK_SOURCE "${_gaze_oscpack_fetched}")
  else()
    message(STATUS "oscpack: Debian's library, not instrumented; scripts/setup-windows fetches "
                   "its sources, which a fuzzing build then compiles with the sanitizers")
  endif()
endif()

if(GAZE_OSCPACK_SOURCE)
  if(NOT EXISTS "${GAZE_OSCPACK_SOURCE}/osc/OscReceivedElements.cpp")
    message(FATAL_ERROR "${GAZE_OSCPACK_SOURCE} holds no oscpack sources (osc/OscReceivedElements.cpp): pass the folder of oscpack's sources, or on Linux run scripts/setup-windows, which fetches them.")
  endif()
  # Our sources include <oscpack/osc/...> as Debian installs it. A copy of the headers rather than
  # a link, which Windows allows only to some users.
  set(_gaze_oscpack_include "${CMAKE_BINARY_DIR}/oscpack_include")
  file(COPY "${GAZE_OSCPACK_SOURCE}/osc" DESTINATION "${_gaze_oscpack_include}/oscpack"
       FILES_MATCHING PATTERN "*.h")
  add_library(gaze_oscpack STATIC
    "${GAZE_OSCPACK_SOURCE}/osc/OscReceivedElements.cpp"
    "${GAZE_OSCPACK_SOURCE}/osc/OscTypes.cpp")
  target_include_directories(gaze_oscpack SYSTEM PUBLIC "${_gaze_oscpack_include}")
  target_compile_definitions(gaze_oscpack PUBLIC OSC_HOST_LITTLE_ENDIAN=1)
else()
  find_path(GAZE_OSCPACK_INCLUDE oscpack/osc/OscReceivedElements.h)
  find_library(GAZE_OSCPACK_LIBRARY oscpack)
  if(GAZE_OSCPACK_INCLUDE AND GAZE_OSCPACK_LIBRARY)
    add_library(gaze_oscpack INTERFACE)
    target_include_directories(gaze_oscpack SYSTEM INTERFACE "${GAZE_OSCPACK_INCLUDE}")
    target_link_libraries(gaze_oscpack INTERFACE "${GAZE_OSCPACK_LIBRARY}")
  else()
    # The bridge is left out; the tests that need it (scripts/setup installs liboscpack-dev) then
    # fail to configure, so CI still notices.
    message(WARNING "oscpack not found, so gaze-osc-bridge is not built: install liboscpack-dev, "
                    "or configure with -DGAZE_OSCPACK_SOURCE=<folder of oscpack's sources>.")
  endif()
endif()
