# Finds the OpenVR SDK header and client library and checks that the header declares the calls
# the program and the tools make.
#
# Looked for, in this order:
#   1. OPENVR_ROOT: either our .deps layout (include/openvr/openvr.h, lib/libopenvr_api.so) or the
#      upstream SDK layout (headers/openvr.h, lib/linux64/ or lib/win64/, bin/win64/openvr_api.dll);
#   2. pkg-config "openvr";
#   3. .deps/openvr in the source tree, as scripts/setup lays it out.
# Defines OpenVR::headers (include path only) and, unless the client library is provided by the
# project itself (OPENVR_HEADERS_ONLY), OpenVR::api. OPENVR_RUNTIME_DLL names the Windows DLL to
# copy beside the program, when the SDK has one.

# Where to get an SDK, in words for the system the build is for.
if(WIN32)
  set(_openvr_get "download the upstream OpenVR SDK and configure with -DOPENVR_ROOT=<the SDK's folder>")
else()
  set(_openvr_get "run scripts/setup, or configure with -DOPENVR_ROOT=<SDK folder>")
endif()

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
  message(NOTICE "gaze-overlay: the OpenVR SDK header openvr.h was not found in ${_openvr_searched}; ${_openvr_get}")
  message(FATAL_ERROR "OpenVR SDK header openvr.h not found")
endif()

# The interface versions the header declares, for the lines below.
foreach(_openvr_interface IN ITEMS IVRSystem IVROverlay IVRApplications)
  file(STRINGS "${OpenVR_INCLUDE_DIR}/openvr.h" _openvr_line
    REGEX "${_openvr_interface}_Version = \"${_openvr_interface}_[0-9]+\"")
  string(REGEX MATCH "${_openvr_interface}_[0-9]+" _openvr_version_${_openvr_interface}
         "${_openvr_line}")
  if(NOT _openvr_version_${_openvr_interface})
    set(_openvr_version_${_openvr_interface} "no ${_openvr_interface}")
  endif()
endforeach()
set(_openvr_system "${_openvr_version_IVRSystem}")
set(_openvr_overlay "${_openvr_version_IVROverlay}")
set(_openvr_declared "${_openvr_version_IVRSystem}, ${_openvr_version_IVROverlay} and ${_openvr_version_IVRApplications}")

# The header is taken when every call the program and the tools make compiles against it
# (cmake/openvr_calls.cpp), whatever its version numbers: the runtime answers each version a
# program asks for, so what counts is that the interfaces the header declares have those calls.
# Checked once per header content.
file(SHA256 "${OpenVR_INCLUDE_DIR}/openvr.h" _openvr_header_hash)
if(NOT GAZE_OPENVR_CALLS_CHECKED STREQUAL "${_openvr_header_hash}")
  set(_openvr_saved_type "${CMAKE_TRY_COMPILE_TARGET_TYPE}")
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  try_compile(_openvr_calls_compile "${CMAKE_BINARY_DIR}/openvr_calls_check"
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/openvr_calls.cpp"
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${OpenVR_INCLUDE_DIR}"
    CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
    OUTPUT_VARIABLE _openvr_calls_output)
  set(CMAKE_TRY_COMPILE_TARGET_TYPE "${_openvr_saved_type}")
  if(NOT _openvr_calls_compile)
    # The first compiler error, as the reason.
    string(REGEX MATCH "[^\n]*error[^\n]*" _openvr_first_error "${_openvr_calls_output}")
    if(WIN32)
      set(_openvr_where "download the upstream OpenVR SDK (a release or its default branch) and configure with -DOPENVR_ROOT=<the SDK's folder, holding headers, lib and bin>")
    else()
      set(_openvr_where "run scripts/setup (it lays the tested SDK into .deps/openvr), or configure with -DOPENVR_ROOT=<folder of the upstream OpenVR SDK, holding headers, lib and bin>")
    endif()
    message(NOTICE "gaze-overlay: ${OpenVR_INCLUDE_DIR}/openvr.h declares ${_openvr_declared}, and the OpenVR calls gaze-overlay makes do not compile against it: ${_openvr_first_error}")
    message(NOTICE "gaze-overlay: it takes an SDK header whose interfaces have those calls (cmake/openvr_calls.cpp lists them); it is tested with the 2.12.1 header, which declares IVRSystem_023, IVROverlay_028 and IVRApplications_007. To get one, ${_openvr_where}.")
    message(FATAL_ERROR "the OpenVR SDK header lacks calls gaze-overlay makes")
  endif()
  set(GAZE_OPENVR_CALLS_CHECKED "${_openvr_header_hash}" CACHE INTERNAL
      "The content hash of the OpenVR header whose calls compiled")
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
    message(NOTICE "gaze-overlay: the OpenVR client library openvr_api was not found in ${_openvr_searched}; ${_openvr_get}")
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
