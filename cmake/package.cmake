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

# scripts/package turns this on: a missing input then stops the configure step, before anything
# is built. Ordinary builds, which never install, configure without the inputs and are refused
# only if they try to install.
option(GAZE_PACKAGE "Configure to make the package: refuse at once when one of its inputs is missing" OFF)

# Stops the packaging for a missing input: one line that names it and where it was looked for,
# then the error.
function(_gaze_refuse line error)
  if(GAZE_PACKAGE)
    message(NOTICE "gaze-overlay: ${line}")
    message(FATAL_ERROR "${error}")
  endif()
  install(CODE "message(NOTICE [==[gaze-overlay: ${line}]==])
    message(FATAL_ERROR [==[${error}]==])")
endfunction()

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
if(OPENVR_ROOT AND WIN32 AND NOT OPENVR_RUNTIME_DLL)
  _gaze_refuse("no openvr_api.dll in ${OPENVR_ROOT}/bin/win64, where the upstream OpenVR SDK keeps the client library a package ships"
               "no client library to package")
endif()

if(GAZE_PACKAGE)
  if(_gaze_client_library MATCHES "^\\$<")  # a target of this build: only the stand-in is one
    _gaze_refuse("the client library would be the stand-in runtime, made for tests and never packaged; configure with -DOPENVR_ROOT=<folder of the upstream OpenVR SDK, holding headers/, lib/ and bin/>"
                 "stand-in client library refused")
  elseif(_gaze_client_library)
    set(GAZE_CLIENT_LIBRARY "${_gaze_client_library}")
    include("${_gaze_check_script}")
  endif()
endif()

# What the client library loads in turn beyond the C and C++ runtimes every Linux has: Debian's
# links jsoncpp as a shared library, which a user's machine may well lack (the upstream SDK's has
# it compiled in). Each goes beside the programs, with its notice from Debian's copyright file
# (libfoo.so.N comes from the package libfooN).
set(_gaze_client_needs "")
if(NOT WIN32 AND _gaze_client_library AND CMAKE_OBJDUMP)
  execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${_gaze_client_library}"
                  OUTPUT_VARIABLE _gaze_dump ERROR_QUIET)
  string(REGEX MATCHALL "NEEDED +[^ \n]+" _gaze_needed "${_gaze_dump}")
  foreach(entry IN LISTS _gaze_needed)
    string(REGEX REPLACE "^NEEDED +" "" needed "${entry}")
    if(needed MATCHES "^(libc|libm|libdl|libpthread|librt|libstdc\\+\\+|libgcc_s|ld-linux.*)\\.so")
      continue()
    endif()
    find_library(_gaze_found_${needed} NAMES "${needed}" NO_CACHE)
    if(NOT _gaze_found_${needed})
      _gaze_refuse("${needed}, which the client library ${_gaze_client_library} loads, was not found among this system's libraries"
                   "no ${needed} to package")
      continue()
    endif()
    string(REGEX REPLACE "^lib(.*)\\.so\\.([0-9]+).*$" "\\1;\\2" _gaze_parts "${needed}")
    list(GET _gaze_parts 0 _gaze_stem)
    list(GET _gaze_parts -1 _gaze_major)
    file(REAL_PATH "${_gaze_found_${needed}}" _gaze_file)
    list(APPEND _gaze_client_needs "${_gaze_file}" "${needed}" "${_gaze_stem}"
         "/usr/share/doc/lib${_gaze_stem}${_gaze_major}/copyright")
  endforeach()
endif()

# gaze-validate links jsoncpp itself: on Linux Debian's shared library, which goes beside the
# programs too, even when the client library needs none.
if(NOT WIN32 AND TARGET gaze-validate)
  find_library(_gaze_jsoncpp NAMES jsoncpp NO_CACHE)
  if(_gaze_jsoncpp)
    _gaze_shared_library_file("${_gaze_jsoncpp}" _gaze_file _gaze_name _gaze_soname)
    if(_gaze_soname MATCHES "^libjsoncpp\\.so\\.([0-9]+)" AND NOT _gaze_soname IN_LIST _gaze_client_needs)
      list(APPEND _gaze_client_needs "${_gaze_file}" "${_gaze_soname}" jsoncpp
           "/usr/share/doc/libjsoncpp${CMAKE_MATCH_1}/copyright")
    endif()
  endif()
endif()

# The SDK's licence: the upstream SDK has LICENSE at its top, the Debian packages a copyright file.
# With OPENVR_ROOT only its top counts: a licence in a folder above it is not the SDK's.
set(_gaze_sdk_roots "")
if(OPENVR_ROOT)
  list(APPEND _gaze_sdk_roots "${OPENVR_ROOT}")
elseif(OpenVR_INCLUDE_DIR)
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

# The notices of what else is compiled into the programs we ship, which their licences ask to
# ship with every copy: CLI11 (header-only) in every tool, and in a MinGW build the runtime it
# links statically into every program (its C runtime start-up and winpthreads; libstdc++ and
# libgcc ask for no notice). Debian's copyright files carry them.
# -D<NAME>_LICENSE_FILE=<file> names one where it lies elsewhere.
set(_gaze_notices "")
if(TARGET gaze_cli11)
  list(APPEND _gaze_notices "CLI11;CLI11;/usr/share/doc/libcli11-dev/copyright")
endif()
if(MINGW)
  list(APPEND _gaze_notices "MINGW;MinGW-w64;/usr/share/doc/mingw-w64-x86-64-dev/copyright")
  # The cross-build compiles jsoncpp from its sources into gaze-validate; on Linux it is Debian's
  # shared library, which goes beside the programs (above).
  if(TARGET gaze-validate AND TARGET gaze_mingw_jsoncpp)
    list(APPEND _gaze_notices "JSONCPP;jsoncpp;${GAZE_MINGW_SOURCES}/jsoncpp-1.9.5/LICENSE")
  endif()
endif()
set(_gaze_needs "${_gaze_client_needs}")
while(_gaze_needs)
  list(POP_FRONT _gaze_needs file needed stem copyright)
  string(TOUPPER "${stem}" variable)
  string(MAKE_C_IDENTIFIER "${variable}" variable)
  list(APPEND _gaze_notices "${variable};${stem};${copyright}")
endwhile()
set(_gaze_notice_installs "")
while(_gaze_notices)
  list(POP_FRONT _gaze_notices variable name found)
  if(NOT ${variable}_LICENSE_FILE AND EXISTS "${found}")
    set(${variable}_LICENSE_FILE "${found}")
  endif()
  if(${variable}_LICENSE_FILE)
    list(APPEND _gaze_notice_installs "${${variable}_LICENSE_FILE}" "LICENSE-${name}.txt")
  else()
    _gaze_refuse("${name}'s licence was not found at ${found}; configure with -D${variable}_LICENSE_FILE=<file>"
                 "no ${name} licence to package")
  endif()
endwhile()

# Before anything is copied: a package without the upstream client library or its licence is no
# package. (Ordinary builds never install, so they configure without either.)
install(CODE "set(GAZE_CLIENT_LIBRARY \"${_gaze_client_library}\")
  include(\"${_gaze_check_script}\")")
if(NOT OPENVR_LICENSE_FILE)
  list(JOIN _gaze_sdk_roots ", " _gaze_searched)
  _gaze_refuse("the OpenVR SDK's licence (LICENSE, LICENSE.txt or copyright) was not found in ${_gaze_searched}; configure with -DOPENVR_LICENSE_FILE=<file>"
               "no OpenVR SDK licence to package")
endif()

foreach(program IN LISTS GAZE_PACKAGE_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
    if(NOT WIN32)
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN")
      # The older DT_RPATH form: unlike RUNPATH it also serves what the libraries load in turn,
      # so the client library finds the jsoncpp beside it.
      target_link_options(${program} PRIVATE "LINKER:--disable-new-dtags")
    endif()
  endif()
endforeach()
# The Windows programs of a GCC build go out stripped (a tool shrinks from about 8 MB to 1.4 MB);
# their debug information goes to <package>-symbols/ in the build folder, each program's as
# <program>.debug, which the stripped program names (.gnu_debuglink) so that a debugger that
# finds the file beside it reads a crash report's addresses.
if(WIN32 AND NOT MSVC AND CMAKE_OBJCOPY)
  set(_gaze_symbols "${CMAKE_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}-win64-symbols")
  foreach(program IN LISTS GAZE_PACKAGE_PROGRAMS)
    if(TARGET ${program})
      install(CODE "set(built \"$<TARGET_FILE:${program}>\")
        set(debug \"${_gaze_symbols}/$<TARGET_FILE_NAME:${program}>.debug\")
        set(shipped \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:${program}>\")
        file(MAKE_DIRECTORY \"${_gaze_symbols}\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${built}\" \"\${debug}\"
                        RESULT_VARIABLE kept)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-all
                                \"--add-gnu-debuglink=\${debug}\" \"\${shipped}\"
                        RESULT_VARIABLE stripped)
        if(NOT kept EQUAL 0 OR NOT stripped EQUAL 0)
          message(FATAL_ERROR \"cannot strip \${shipped} and keep its symbols in \${debug}\")
        endif()")
    endif()
  endforeach()
endif()
set(_gaze_needs "${_gaze_client_needs}")
while(_gaze_needs)
  list(POP_FRONT _gaze_needs file needed stem copyright)
  install(FILES "${file}" DESTINATION . RENAME "${needed}")
endwhile()
if(_gaze_client_library)
  install(FILES "${_gaze_client_library}" DESTINATION . RENAME "${_gaze_client_name}")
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
# The quick start of the package's own system: where to run the tools differs most.
if(WIN32)
  set(_gaze_quick_start quick_start.txt)
else()
  set(_gaze_quick_start quick_start_linux.txt)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/package/${_gaze_quick_start}" DESTINATION . RENAME QUICKSTART.txt)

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
