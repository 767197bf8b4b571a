# Tests of the gaze publisher, the frame renderer, and the end-to-end check that uses the
# renderer as its oracle.
if(NOT TARGET gaze_render)
  include("${PROJECT_SOURCE_DIR}/sim/render.cmake")
endif()

gaze_add_test(test_frames_render
  SOURCES test_frames_render.cpp
  LIBS gaze_render)
