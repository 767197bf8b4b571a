# gaze_version_resource(<target> "<description>"): gives a Windows program or DLL its version
# information (product name, description, file and product version, all from the one project
# version), compiled by the toolchain's resource compiler: windres with MinGW, rc with MSVC.
# Does nothing on other systems, so callers need no condition of their own.
if(WIN32)
  enable_language(RC)
endif()

set(_gaze_version_resource_template "${CMAKE_CURRENT_LIST_DIR}/version_resource.rc.in")

function(gaze_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  # Quotes and backslashes would end or escape the resource's string.
  if(description MATCHES "[\"\\\\]")
    message(FATAL_ERROR "gaze_version_resource(${target}): no quotes or backslashes, please")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(GAZE_RC_FILE_TYPE VFT_APP)
  else()
    set(GAZE_RC_FILE_TYPE VFT_DLL)
  endif()
  set(GAZE_RC_TARGET ${target})
  set(GAZE_RC_DESCRIPTION "${description}")
  set(GAZE_RC_VERSION_COMMAS
      "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  # configure_file for the names and numbers, file(GENERATE) for the file name the target gets.
  set(dir "${CMAKE_BINARY_DIR}/version_resources")
  configure_file("${_gaze_version_resource_template}" "${dir}/${target}.rc.in" @ONLY)
  file(GENERATE OUTPUT "${dir}/${target}.rc" INPUT "${dir}/${target}.rc.in")
  target_sources(${target} PRIVATE "${dir}/${target}.rc")
endfunction()
