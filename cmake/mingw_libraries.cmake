# jsoncpp and libpng for the Windows cross-build, compiled from Debian's source packages
# (scripts/setup-windows fetches them into .deps/mingw/src), with zlib from Debian's MinGW package.
# Debian ships the first two for Linux only; the stand-in runtime needs them on Windows as well.
# Defines JsonCpp::JsonCpp and PNG::PNG, the names the Linux build gets from find_package.

set(GAZE_MINGW_SOURCES "${PROJECT_SOURCE_DIR}/.deps/mingw/src" CACHE PATH
    "Sources of the libraries the Windows cross-build compiles itself")
set(_gaze_jsoncpp "${GAZE_MINGW_SOURCES}/jsoncpp-1.9.5")
set(_gaze_libpng "${GAZE_MINGW_SOURCES}/libpng-1.6.39")
foreach(folder IN ITEMS "${_gaze_jsoncpp}" "${_gaze_libpng}")
  if(NOT EXISTS "${folder}/.unpacked")
    message(FATAL_ERROR "${folder} is missing: run scripts/setup-windows first.")
  endif()
endforeach()

# The static zlib, so that the stand-in DLL needs no zlib1.dll.
find_library(GAZE_MINGW_ZLIB NAMES libz.a)
find_path(GAZE_MINGW_ZLIB_INCLUDE zlib.h)
if(NOT GAZE_MINGW_ZLIB OR NOT GAZE_MINGW_ZLIB_INCLUDE)
  message(FATAL_ERROR "zlib for MinGW-w64 not found: install libz-mingw-w64-dev "
                      "(scripts/setup-windows does).")
endif()
add_library(gaze_mingw_zlib STATIC IMPORTED)
set_target_properties(gaze_mingw_zlib PROPERTIES
  IMPORTED_LOCATION "${GAZE_MINGW_ZLIB}"
  INTERFACE_INCLUDE_DIRECTORIES "${GAZE_MINGW_ZLIB_INCLUDE}")

add_library(gaze_mingw_jsoncpp STATIC
  "${_gaze_jsoncpp}/src/lib_json/json_reader.cpp"
  "${_gaze_jsoncpp}/src/lib_json/json_value.cpp"
  "${_gaze_jsoncpp}/src/lib_json/json_writer.cpp")
target_include_directories(gaze_mingw_jsoncpp SYSTEM PUBLIC "${_gaze_jsoncpp}/include")
add_library(JsonCpp::JsonCpp ALIAS gaze_mingw_jsoncpp)

# libpng's build-time configuration: the shipped default, as its own CMake build would make it.
configure_file("${_gaze_libpng}/scripts/pnglibconf.h.prebuilt"
               "${CMAKE_CURRENT_BINARY_DIR}/mingw_libpng/pnglibconf.h" COPYONLY)
set(_gaze_libpng_sources "")
foreach(name IN ITEMS png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset
                      pngtrans pngwio pngwrite pngwtran pngwutil)
  list(APPEND _gaze_libpng_sources "${_gaze_libpng}/${name}.c")
endforeach()
add_library(gaze_mingw_libpng STATIC ${_gaze_libpng_sources})
target_include_directories(gaze_mingw_libpng SYSTEM PUBLIC
  "${_gaze_libpng}" "${CMAKE_CURRENT_BINARY_DIR}/mingw_libpng")
target_link_libraries(gaze_mingw_libpng PUBLIC gaze_mingw_zlib)
add_library(PNG::PNG ALIAS gaze_mingw_libpng)
