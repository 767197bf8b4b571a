# Tests of the package: the archive scripts/package makes from an upstream-layout SDK folder that
# the test lays out itself, and the refusal of the stand-in runtime as a client library. Each
# package test configures and builds the programs once more in a folder of its own.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()

set(_package_scratch "${CMAKE_BINARY_DIR}/package-test")
set(_package_args
  --source "${PROJECT_SOURCE_DIR}" --scratch "${_package_scratch}" --version "${PROJECT_VERSION}"
  --header "${OpenVR_INCLUDE_DIR}/openvr.h")
# What the package holds besides what every build has, where this tree has it.
if(EXISTS "${PROJECT_SOURCE_DIR}/app/gaze-overlay.vrmanifest")
  list(APPEND _package_args --expect gaze-overlay.vrmanifest)
endif()
# gaze-validate's pictures, which every build's assets/ holds beside the program's two.
foreach(picture IN ITEMS validate_target validate_count_1 validate_count_2 validate_count_3)
  list(APPEND _package_args --expect "assets/${picture}.png")
endforeach()
foreach(program IN LISTS GAZE_PACKAGE_PROGRAMS)
  if(TARGET ${program} AND NOT program MATCHES "^gaze-(overlay|publish)$")
    list(APPEND _package_args --expect "${program}${CMAKE_EXECUTABLE_SUFFIX}")
  endif()
  if(TARGET ${program} AND NOT program STREQUAL "gaze-overlay")
    list(APPEND _package_args --tool "${program}")
  endif()
endforeach()
# The notices of what is compiled into the programs, each from where the package build takes it.
if(TARGET gaze_cli11)
  list(APPEND _package_args --notice "LICENSE-CLI11.txt=/usr/share/doc/libcli11-dev/copyright")
endif()
if(MINGW)
  list(APPEND _package_args
    --notice "LICENSE-MinGW-w64.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright")
  if(TARGET gaze-validate AND TARGET gaze_mingw_jsoncpp)
    list(APPEND _package_args
      --notice "LICENSE-jsoncpp.txt=${GAZE_MINGW_SOURCES}/jsoncpp-1.9.5/LICENSE")
  endif()
endif()
if(NOT WIN32)
  # Debian's client library, which the test hands to the package, loads jsoncpp.
  list(APPEND _package_args --expect libjsoncpp.so.25
    --notice "LICENSE-jsoncpp.txt=/usr/share/doc/libjsoncpp25/copyright")
endif()

if(WIN32)
  if(NOT CMAKE_CROSSCOMPILING OR NOT TARGET openvr_api)
    return()
  endif()
  # A client library of our own that is not the stand-in, to play the upstream SDK's DLL.
  add_library(gaze_test_upstream_client SHARED package/upstream_client_library.cpp
                                               package/upstream_client_library.def)
  target_link_libraries(gaze_test_upstream_client PRIVATE OpenVR::headers)
  set_source_files_properties(package/upstream_client_library.cpp PROPERTIES
                              COMPILE_DEFINITIONS OPENVR_BUILD_STATIC)
  set_target_properties(gaze_test_upstream_client PROPERTIES
    PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib" OUTPUT_NAME openvr_api
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/upstream_client"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/upstream_client")
  list(APPEND _package_args --kind mingw --wine-run "${GAZE_WINE_RUN}"
    --upstream-dll "$<TARGET_FILE:gaze_test_upstream_client>"
    --upstream-lib "$<TARGET_LINKER_FILE:gaze_test_upstream_client>"
    --stand-in "$<TARGET_FILE:openvr_api>" --build "${CMAKE_BINARY_DIR}"
    --objdump "${CMAKE_OBJDUMP}")
  set(_package_labels "windows;package")
else()
  if(NOT TARGET vrsim)
    return()
  endif()
  file(REAL_PATH "${OpenVR_LIBRARY}" _package_client)
  list(APPEND _package_args --kind release --upstream-lib "${_package_client}"
    --stand-in "$<TARGET_FILE:vrsim>")
  set(_package_labels package)
endif()

# The interpreter by its path, never as a target: a cross-build would run it through Wine.
foreach(group IN ITEMS StandInRefused Archive Refusals)
  add_test(NAME package.${group}
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/package/test_package.py"
            ${_package_args} ${group})
  set_tests_properties(package.${group} PROPERTIES LABELS "${_package_labels}" TIMEOUT 600)
endforeach()

# The SDK check of the configure step against headers made from the tested one.
add_test(NAME package.sdk_check
  COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/package/test_sdk_check.py"
          --source "${PROJECT_SOURCE_DIR}" --header "${OpenVR_INCLUDE_DIR}/openvr.h"
          --scratch "${CMAKE_BINARY_DIR}/sdk-check-test")
set_tests_properties(package.sdk_check PROPERTIES LABELS package TIMEOUT 300)
