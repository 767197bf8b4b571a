# Tests of the platform layer and the gaze link.

gaze_add_test(test_gaze_link
  SOURCES test_gaze_link.cpp support/allocation_counter_${GAZE_OS}.cpp
  LIBS gaze_link gaze_test_support gaze_virtual_clock
  LOCK_GAZE_BLOCK)

# The link against a recording stand-in for the shared-memory calls; no real block involved.
gaze_add_test(test_gaze_link_calls
  SOURCES test_gaze_link_calls.cpp
  LIBS gaze_link gaze_virtual_clock)

gaze_add_test(test_platform
  SOURCES test_platform.cpp
  LIBS gaze_platform gaze_clock gaze_test_support
  LOCK_GAZE_BLOCK)

# Files written whole (the tools' reports), through the platform layer and the tools' stream.
gaze_add_test(test_output_file
  SOURCES test_output_file.cpp
  LIBS gaze_platform gaze_whole_file)

if(UNIX)
  gaze_add_test(test_output_file_posix
    SOURCES test_output_file_posix.cpp
    LIBS gaze_platform gaze_whole_file)
  gaze_add_test(test_platform_posix
    SOURCES test_platform_posix.cpp
    LIBS gaze_platform gaze_clock gaze_test_support
    LOCK_GAZE_BLOCK)
  gaze_add_test(test_gaze_link_posix
    SOURCES test_gaze_link_posix.cpp
    LIBS gaze_link gaze_test_support gaze_virtual_clock gaze_block_writer gaze_register_core
    LOCK_GAZE_BLOCK)
endif()

# The programs' log file, on the real file system.
gaze_add_test(test_log_file
  SOURCES test_log_file.cpp
  LIBS gaze_core gaze_log_start gaze_platform)
