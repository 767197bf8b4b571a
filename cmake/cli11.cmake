# gaze_cli11: the command-line library, header-only, from Debian's libcli11-dev. A cross-build
# uses the same headers, through a folder that holds nothing but them: the host's /usr/include
# must never be on a cross compiler's search path.
if(TARGET gaze_cli11)
  return()
endif()
add_library(gaze_cli11 INTERFACE)
if(CMAKE_CROSSCOMPILING)
  find_path(GAZE_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(_gaze_cli11_only "${CMAKE_BINARY_DIR}/cli11-include")
  file(MAKE_DIRECTORY "${_gaze_cli11_only}")
  file(CREATE_LINK "${GAZE_CLI11_INCLUDE_DIR}/CLI" "${_gaze_cli11_only}/CLI" SYMBOLIC)
  target_include_directories(gaze_cli11 SYSTEM INTERFACE "${_gaze_cli11_only}")
else()
  find_package(CLI11 CONFIG REQUIRED)
  target_link_libraries(gaze_cli11 INTERFACE CLI11::CLI11)
endif()
