# Install rules and the package: one folder with the programs, the OpenVR client library they load
# from beside them, the pictures, the runtime's manifest, the licences and a quick start. CPack
# makes gaze-overlay-<version>-win64.zip on Windows and gaze-overlay-<version>-linux64.tar.gz on
# Linux from it. Everything lands at the top of the folder: the programs find the library beside
# themselves and the pictures in assets/ under it.

# The programs a package holds, one per line; a name with no target in this build is left out.
set(GAZE_PACKAGE_PROGRAMS
  gaze-overlay
  gaze-publish
  gaze-overlay-register
  gaze-osc-bridge
  gaze-validate)

set(_gaze_check_script "${CMAKE_CURRENT_LIST_DIR}/client_library_check.cmake")

# A shared library to ship on Linux, given by its link name (usually a symbolic link): the file it
# resolves to, the name to install it under (its SONAME, which the programs ask the loader for, else
# its link name) and the SONAME alone (empty when it has none).
function(_gaze_shared_library_file link_name out_file out_name out_soname)
  file(REAL_PATH "${link_name}" file)
  get_filename_component(name "${link_name}" NAME)
  set(soname "")
  if(CMAKE_OBJDUMP)
    execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${file}"
                    OUTPUT_VARIABLE dump ERROR_QUIET RESULT_VARIABLE dump_result)
    if(dump_result EQUAL 0 AND dump MATCHES "SONAME +([^ \n]+)")
      set(soname "${CMAKE_MATCH_1}")
      set(name "${soname}")
    endif()
  endif()
  set(${out_file} "${file}" PARENT_SCOPE)
  set(${out_name} "${name}" PARENT_SCOPE)
  set(${out_soname} "${soname}" PARENT_SCOPE)
endfunction()

# The client library to ship, and the name the programs ask the loader for.
if(WIN32)
  set(_gaze_client_name openvr_api.dll)
  if(OPENVR_RUNTIME_DLL)
    set(_gaze_client_library "${OPENVR_RUNTIME_DLL}")
  elseif(TARGET openvr_api)
    set(_gaze_client_library "$<TARGET_FILE:openvr_api>")  # the stand-in: the check refuses it
  else()
    set(_gaze_client_library "")
  endif()
elseif(OpenVR_LIBRARY)
  _gaze_shared_library_file("${OpenVR_LIBRARY}" _gaze_client_library _gaze_client_name _gaze_soname)
  if(NOT _gaze_soname AND TARGET OpenVR::api)
    # Without a SONAME the programs would record the library's full build path; linked by name
    # they ask for libopenvr_api.so, which the package has beside them.
    set_target_properties(OpenVR::api PROPERTIES IMPORTED_NO_SONAME TRUE)
  endif()
else()
  set(_gaze_client_library "")
endif()

# The SDK's licence: the upstream SDK has LICENSE at its top, the Debian packages a copyright file.
set(_gaze_sdk_roots "")
if(OPENVR_ROOT)
  list(APPEND _gaze_sdk_roots "${OPENVR_ROOT}")
endif()
if(OpenVR_INCLUDE_DIR)
  get_filename_component(_gaze_up "${OpenVR_INCLUDE_DIR}" DIRECTORY)
  get_filename_component(_gaze_up2 "${_gaze_up}" DIRECTORY)
  list(APPEND _gaze_sdk_roots "${_gaze_up}" "${_gaze_up2}")
endif()
set(_gaze_sdk_license "")
foreach(root IN LISTS _gaze_sdk_roots)
  foreach(name IN ITEMS LICENSE LICENSE.txt copyright)
    if(NOT _gaze_sdk_license AND EXISTS "${root}/${name}" AND NOT IS_DIRECTORY "${root}/${name}")
      set(_gaze_sdk_license "${root}/${name}")
    endif()
  endforeach()
endforeach()
# -DOPENVR_LICENSE_FILE=<file> names it where it lies elsewhere.
if(NOT OPENVR_LICENSE_FILE)
  set(OPENVR_LICENSE_FILE "${_gaze_sdk_license}")
endif()

# The bridge's OSC library. Compiled in from its sources (the Windows cross-build) it needs nothing
# beside the program; Debian's shared library, which a user's machine may well lack, goes beside the
# programs, where their RUNPATH $ORIGIN finds it before any other copy.
set(_gaze_oscpack_library "")
if(TARGET gaze-osc-bridge AND NOT WIN32 AND NOT GAZE_OSCPACK_SOURCE
   AND GAZE_OSCPACK_LIBRARY MATCHES "\\.so")
  _gaze_shared_library_file("${GAZE_OSCPACK_LIBRARY}" _gaze_oscpack_library _gaze_oscpack_name
                            _gaze_oscpack_soname)
endif()

# The notices of what else is compiled into the programs we ship, which their licences ask to
# ship with every copy: oscpack in the bridge, CLI11 (header-only) in every tool, and in a MinGW
# build the runtime it links statically into every program (its C runtime start-up and
# winpthreads; libstdc++ and libgcc ask for no notice). Debian's copyright files carry them; a
# build from oscpack's sources takes the LICENSE at their top.
# -D<NAME>_LICENSE_FILE=<file> names one where it lies elsewhere.
set(_gaze_notices "")
if(TARGET gaze-osc-bridge)
  if(GAZE_OSCPACK_SOURCE)
    set(_gaze_found "${GAZE_OSCPACK_SOURCE}/LICENSE")
  else()
    set(_gaze_found /usr/share/doc/liboscpack1/copyright)
  endif()
  list(APPEND _gaze_notices "OSCPACK;oscpack;${_gaze_found}")
endif()
if(TARGET gaze_cli11)
  list(APPEND _gaze_notices "CLI11;CLI11;/usr/share/doc/libcli11-dev/copyright")
endif()
if(MINGW)
  list(APPEND _gaze_notices "MINGW;MinGW-w64;/usr/share/doc/mingw-w64-x86-64-dev/copyright")
  # The cross-build compiles jsoncpp from its sources into gaze-validate; on Linux it is the
  # system's shared library, not shipped.
  if(TARGET gaze-validate AND TARGET gaze_mingw_jsoncpp)
    list(APPEND _gaze_notices "JSONCPP;jsoncpp;${GAZE_MINGW_SOURCES}/jsoncpp-1.9.5/LICENSE")
  endif()
endif()
set(_gaze_notice_installs "")
while(_gaze_notices)
  list(POP_FRONT _gaze_notices variable name found)
  if(NOT ${variable}_LICENSE_FILE AND EXISTS "${found}")
    set(${variable}_LICENSE_FILE "${found}")
  endif()
  if(${variable}_LICENSE_FILE)
    list(APPEND _gaze_notice_installs "${${variable}_LICENSE_FILE}" "LICENSE-${name}.txt")
  else()
    install(CODE "message(NOTICE \"gaze-overlay: ${name}'s licence was not found at ${found}; configure with -D${variable}_LICENSE_FILE=<file>\")
      message(FATAL_ERROR \"no ${name} licence to package\")")
  endif()
endwhile()

# Before anything is copied: a package without the upstream client library or its licence is no
# package. (Ordinary builds never install, so they configure without either.)
install(CODE "set(GAZE_CLIENT_LIBRARY \"${_gaze_client_library}\")
  include(\"${_gaze_check_script}\")")
if(NOT OPENVR_LICENSE_FILE)
  install(CODE "message(NOTICE \"gaze-overlay: the OpenVR SDK's licence was not found beside its headers; configure with -DOPENVR_LICENSE_FILE=<file>\")
    message(FATAL_ERROR \"no OpenVR SDK licence to package\")")
endif()

foreach(program IN LISTS GAZE_PACKAGE_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
    if(NOT WIN32)
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
  endif()
endforeach()
if(_gaze_client_library)
  install(FILES "${_gaze_client_library}" DESTINATION . RENAME "${_gaze_client_name}")
endif()
if(_gaze_oscpack_library)
  install(FILES "${_gaze_oscpack_library}" DESTINATION . RENAME "${_gaze_oscpack_name}")
endif()
install(DIRECTORY "${PROJECT_SOURCE_DIR}/assets/" DESTINATION assets FILES_MATCHING PATTERN "*.png")
if(EXISTS "${PROJECT_SOURCE_DIR}/app/gaze-overlay.vrmanifest")
  install(FILES "${PROJECT_SOURCE_DIR}/app/gaze-overlay.vrmanifest" DESTINATION .)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . RENAME LICENSE.txt)
if(OPENVR_LICENSE_FILE)
  install(FILES "${OPENVR_LICENSE_FILE}" DESTINATION . RENAME LICENSE-OpenVR-SDK.txt)
endif()
while(_gaze_notice_installs)
  list(POP_FRONT _gaze_notice_installs file name)
  install(FILES "${file}" DESTINATION . RENAME "${name}")
endwhile()
install(FILES "${PROJECT_SOURCE_DIR}/package/quick_start.txt" DESTINATION . RENAME QUICKSTART.txt)

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the gaze-overlay developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A gaze cursor and a target picture as PC VR overlays")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(_gaze_package_system win64)
else()
  set(CPACK_GENERATOR TGZ)
  set(_gaze_package_system linux64)
endif()
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${_gaze_package_system}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)  # the archive holds one folder of that name
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
