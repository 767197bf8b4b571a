# Finds the OpenVR SDK header and client library and checks that the header speaks the
# interface versions the program is written against.
#
# Looked for, in this order:
#   1. OPENVR_ROOT: either our .deps layout (include/openvr/openvr.h, lib/libopenvr_api.so) or the
#      upstream SDK layout (headers/openvr.h, lib/linux64/ or lib/win64/, bin/win64/openvr_api.dll);
#   2. pkg-config "openvr";
#   3. .deps/openvr in the source tree, as scripts/setup lays it out.
# Defines OpenVR::headers (include path only) and, unless the client library is provided by the
# project itself (OPENVR_HEADERS_ONLY), OpenVR::api. OPENVR_RUNTIME_DLL names the Windows DLL to
# copy beside the program, when the SDK has one.

set(_openvr_hint_include "")
set(_openvr_hint_lib "")
set(OPENVR_RUNTIME_DLL "")

if(OPENVR_ROOT)
  if(WIN32)
    set(_openvr_plat win64)
  else()
    set(_openvr_plat linux64)
  endif()
  list(APPEND _openvr_hint_include "${OPENVR_ROOT}/headers" "${OPENVR_ROOT}/include/openvr")
  list(APPEND _openvr_hint_lib "${OPENVR_ROOT}/lib/${_openvr_plat}" "${OPENVR_ROOT}/lib")
  if(WIN32 AND EXISTS "${OPENVR_ROOT}/bin/win64/openvr_api.dll")
    set(OPENVR_RUNTIME_DLL "${OPENVR_ROOT}/bin/win64/openvr_api.dll")
  endif()
  set(_openvr_search NO_DEFAULT_PATH)
else()
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND AND NOT CMAKE_CROSSCOMPILING)
    pkg_check_modules(_openvr_pc QUIET openvr)
  endif()
  if(_openvr_pc_FOUND)
    list(APPEND _openvr_hint_include ${_openvr_pc_INCLUDE_DIRS})
    list(APPEND _openvr_hint_lib ${_openvr_pc_LIBRARY_DIRS})
  endif()
  list(APPEND _openvr_hint_include "${PROJECT_SOURCE_DIR}/.deps/openvr/include/openvr")
  list(APPEND _openvr_hint_lib "${PROJECT_SOURCE_DIR}/.deps/openvr/lib")
  set(_openvr_search "")
endif()

# The SDK lies outside a cross-build's root path: search both.
find_path(OpenVR_INCLUDE_DIR openvr.h HINTS ${_openvr_hint_include} ${_openvr_search}
          CMAKE_FIND_ROOT_PATH_BOTH)
if(NOT OpenVR_INCLUDE_DIR)
  # The line first, unwrapped, as CMake would reflow the error's text.
  list(JOIN _openvr_hint_include ", " _openvr_searched)
  message(NOTICE "gaze-overlay: the OpenVR SDK header openvr.h was not found in ${_openvr_searched}; run scripts/setup, or pass -DOPENVR_ROOT=<SDK folder>")
  message(FATAL_ERROR "OpenVR SDK header openvr.h not found")
endif()

file(STRINGS "${OpenVR_INCLUDE_DIR}/openvr.h" _openvr_system_line
  REGEX "IVRSystem_Version = \"IVRSystem_[0-9]+\"")
file(STRINGS "${OpenVR_INCLUDE_DIR}/openvr.h" _openvr_overlay_line
  REGEX "IVROverlay_Version = \"IVROverlay_[0-9]+\"")
string(REGEX MATCH "IVRSystem_[0-9]+" _openvr_system "${_openvr_system_line}")
string(REGEX MATCH "IVROverlay_[0-9]+" _openvr_overlay "${_openvr_overlay_line}")
if(NOT _openvr_system STREQUAL "IVRSystem_023" OR NOT _openvr_overlay STREQUAL "IVROverlay_028")
  message(FATAL_ERROR
    "${OpenVR_INCLUDE_DIR}/openvr.h declares '${_openvr_system}' and '${_openvr_overlay}'; "
    "gaze-overlay needs IVRSystem_023 and IVROverlay_028 (OpenVR SDK 2.x). "
    "Run scripts/setup, or pass -DOPENVR_ROOT=<SDK folder> of a matching SDK.")
endif()

if(NOT TARGET OpenVR::headers)
  add_library(OpenVR::headers INTERFACE IMPORTED)
  set_target_properties(OpenVR::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${OpenVR_INCLUDE_DIR}")
endif()

if(NOT OPENVR_HEADERS_ONLY)
  find_library(OpenVR_LIBRARY NAMES openvr_api HINTS ${_openvr_hint_lib} ${_openvr_search}
               CMAKE_FIND_ROOT_PATH_BOTH)
  if(NOT OpenVR_LIBRARY)
    list(JOIN _openvr_hint_lib ", " _openvr_searched)
    message(NOTICE "gaze-overlay: the OpenVR client library openvr_api was not found in ${_openvr_searched}; run scripts/setup, or pass -DOPENVR_ROOT=<SDK folder>")
    message(FATAL_ERROR "OpenVR client library openvr_api not found")
  endif()
  if(NOT TARGET OpenVR::api)
    if(WIN32 AND OPENVR_RUNTIME_DLL)
      # The import library to link, the DLL to ship beside the program ($<TARGET_RUNTIME_DLLS>).
      add_library(OpenVR::api SHARED IMPORTED)
      set_target_properties(OpenVR::api PROPERTIES
        IMPORTED_IMPLIB "${OpenVR_LIBRARY}" IMPORTED_LOCATION "${OPENVR_RUNTIME_DLL}")
    elseif(WIN32)
      add_library(OpenVR::api UNKNOWN IMPORTED)
      set_target_properties(OpenVR::api PROPERTIES IMPORTED_LOCATION "${OpenVR_LIBRARY}")
    else()
      add_library(OpenVR::api SHARED IMPORTED)
      set_target_properties(OpenVR::api PROPERTIES IMPORTED_LOCATION "${OpenVR_LIBRARY}")
    endif()
    set_target_properties(OpenVR::api PROPERTIES INTERFACE_LINK_LIBRARIES OpenVR::headers)
    if(NOT WIN32)
      set_property(TARGET OpenVR::api APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${CMAKE_DL_LIBS})
    endif()
  endif()
  message(STATUS "OpenVR: ${OpenVR_INCLUDE_DIR}/openvr.h (${_openvr_system}, ${_openvr_overlay}), ${OpenVR_LIBRARY}")
else()
  message(STATUS "OpenVR: ${OpenVR_INCLUDE_DIR}/openvr.h (${_openvr_system}, ${_openvr_overlay}), client library built here")
endif()
