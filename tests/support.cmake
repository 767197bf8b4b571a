# Shared test support: the virtual clock (links in place of the real platform clock).
add_library(gaze_virtual_clock STATIC support/virtual_clock.cpp)
target_include_directories(gaze_virtual_clock PUBLIC "${PROJECT_SOURCE_DIR}")
gaze_warnings(gaze_virtual_clock)
