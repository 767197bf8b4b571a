# The bridge's libraries: oscpack (OSC decoding) and CLI11 (the command line). Linux takes Debian's
# packages (liboscpack-dev, libcli11-dev). The Windows cross-build compiles oscpack's OSC part (no
# networking) from Debian's source package, which scripts/setup-windows fetches into
# .deps/mingw/src; any build may do the same with -DGAZE_OSCPACK_SOURCE=<folder> (a fuzzing build,
# so that the sanitizers see inside the decoder). The cross-build uses the host's header-only CLI11
# through a folder of its own, so that no other host header reaches the cross compiler.
# Defines gaze_oscpack and CLI11::CLI11.

if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(GAZE_OSCPACK_SOURCE "${PROJECT_SOURCE_DIR}/.deps/mingw/src/oscpack_1_1_0" CACHE PATH
      "oscpack's sources, compiled into the build instead of Debian's library")
else()
  set(GAZE_OSCPACK_SOURCE "" CACHE PATH
      "oscpack's sources, compiled into the build instead of Debian's library")
endif()

if(GAZE_OSCPACK_SOURCE)
  if(NOT EXISTS "${GAZE_OSCPACK_SOURCE}/osc/OscReceivedElements.cpp")
    message(FATAL_ERROR "${GAZE_OSCPACK_SOURCE} holds no oscpack sources: run scripts/setup-windows first.")
  endif()
  # Our sources include <oscpack/osc/...> as Debian installs it.
  set(_gaze_oscpack_include "${CMAKE_BINARY_DIR}/oscpack_include")
  file(MAKE_DIRECTORY "${_gaze_oscpack_include}")
  file(CREATE_LINK "${GAZE_OSCPACK_SOURCE}" "${_gaze_oscpack_include}/oscpack" SYMBOLIC)
  add_library(gaze_oscpack STATIC
    "${GAZE_OSCPACK_SOURCE}/osc/OscReceivedElements.cpp"
    "${GAZE_OSCPACK_SOURCE}/osc/OscTypes.cpp")
  target_include_directories(gaze_oscpack SYSTEM PUBLIC "${_gaze_oscpack_include}")
  target_compile_definitions(gaze_oscpack PUBLIC OSC_HOST_LITTLE_ENDIAN=1)
else()
  find_path(GAZE_OSCPACK_INCLUDE oscpack/osc/OscReceivedElements.h)
  find_library(GAZE_OSCPACK_LIBRARY oscpack)
  if(NOT GAZE_OSCPACK_INCLUDE OR NOT GAZE_OSCPACK_LIBRARY)
    message(FATAL_ERROR "oscpack not found: install liboscpack-dev (scripts/setup does).")
  endif()
  add_library(gaze_oscpack INTERFACE)
  target_include_directories(gaze_oscpack SYSTEM INTERFACE "${GAZE_OSCPACK_INCLUDE}")
  target_link_libraries(gaze_oscpack INTERFACE "${GAZE_OSCPACK_LIBRARY}")
endif()

if(TARGET CLI11::CLI11)
  # defined already
elseif(WIN32 AND CMAKE_CROSSCOMPILING)
  find_path(GAZE_CLI11_HOST_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH)
  if(NOT GAZE_CLI11_HOST_INCLUDE)
    message(FATAL_ERROR "CLI11 not found: install libcli11-dev (scripts/setup does).")
  endif()
  set(_gaze_cli11_include "${CMAKE_BINARY_DIR}/mingw_cli11")
  file(MAKE_DIRECTORY "${_gaze_cli11_include}")
  file(CREATE_LINK "${GAZE_CLI11_HOST_INCLUDE}/CLI" "${_gaze_cli11_include}/CLI" SYMBOLIC)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_gaze_cli11_include}"
    INTERFACE_INCLUDE_DIRECTORIES "${_gaze_cli11_include}")
else()
  find_package(CLI11 CONFIG REQUIRED)
endif()
