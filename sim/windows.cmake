# The stand-in runtime as a Windows client library, openvr_api.dll: the same runtime sources as
# the Linux vrclient.so, with the SDK's C entry points in place of the client core. It is the
# OpenVR::api of a Windows build that has no client library of its own (OPENVR_HEADERS_ONLY), and
# it is only for tests: users link the SDK's openvr_api.lib and ship its openvr_api.dll.
add_library(openvr_api SHARED ${GAZE_VRSIM_SOURCES} openvr_api_win32.cpp stand_in_marker.cpp
                              openvr_api.def)
gaze_warnings(openvr_api)
gaze_version_resource(openvr_api "Stand-in VR runtime for tests, not for distribution")
target_link_libraries(openvr_api PUBLIC OpenVR::headers
  PRIVATE gaze_sim_headers gaze_platform_headers gaze_render gaze_block_writer gaze_clock
          gaze_environment gaze_udp PNG::PNG JsonCpp::JsonCpp)
# The .def file alone says what is exported. Without OPENVR_BUILD_STATIC the header would mark
# the entry points dllimport (which their definitions contradict) or, with VR_API_EXPORT,
# dllexport, which also exports the header's inline accessors.
set_source_files_properties(openvr_api_win32.cpp PROPERTIES COMPILE_DEFINITIONS OPENVR_BUILD_STATIC)
set_target_properties(openvr_api PROPERTIES
  PREFIX ""
  IMPORT_PREFIX ""
  OUTPUT_NAME openvr_api
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/openvr_api"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/openvr_api")

if(NOT TARGET OpenVR::api)
  add_library(OpenVR::api ALIAS openvr_api)
endif()
