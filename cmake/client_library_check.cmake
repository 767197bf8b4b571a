# Refuses to install a client library that is the project's stand-in runtime (it exports the name
# gazeStandInRuntime, see sim/stand_in_marker.cpp): a package must ship the upstream SDK's.
# Run by the install rules, or alone: cmake -DGAZE_CLIENT_LIBRARY=<file> -P client_library_check.cmake
# The advice goes out as one unwrapped line; the error that stops the install follows it.
set(_gaze_hint "configure with -DOPENVR_ROOT=<folder of the upstream OpenVR SDK, holding headers/, lib/ and bin/>")
if(NOT EXISTS "${GAZE_CLIENT_LIBRARY}")
  message(NOTICE "gaze-overlay: no OpenVR client library at '${GAZE_CLIENT_LIBRARY}'; ${_gaze_hint}")
  message(FATAL_ERROR "no client library to package")
endif()
# Export names are plain NUL-terminated ASCII in both ELF and PE files.
file(STRINGS "${GAZE_CLIENT_LIBRARY}" _gaze_marker REGEX "^gazeStandInRuntime$" LIMIT_COUNT 1)
if(_gaze_marker)
  message(NOTICE "gaze-overlay: ${GAZE_CLIENT_LIBRARY} is the stand-in runtime, made for tests and never packaged; ${_gaze_hint}")
  message(FATAL_ERROR "stand-in client library refused")
endif()
