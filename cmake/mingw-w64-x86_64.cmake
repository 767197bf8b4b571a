# Cross-compiles for 64-bit Windows with MinGW-w64 (the POSIX-threads flavour of its GCC).
# Programs and DLLs link the compiler's runtime statically, so they need only Windows' own DLLs
# (and openvr_api.dll): nothing from MinGW has to be shipped or found under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_gaze_mingw x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_gaze_mingw}-gcc-posix ${_gaze_mingw}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_gaze_mingw}-g++-posix ${_gaze_mingw}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_gaze_mingw}-windres)

# Look for libraries and headers only in the cross environment, programs only on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_gaze_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static also pulls in winpthread, which the POSIX flavour's libstdc++ needs.
set(_gaze_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_gaze_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_gaze_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_gaze_static_runtime}")
