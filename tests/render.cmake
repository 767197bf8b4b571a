# Tests of the stand-in runtime's frame renderer: drawing, and the frame writer as the runtime
# calls it.
if(NOT TARGET gaze_render)
  return()
endif()

gaze_add_test(test_frames_render
  SOURCES test_frames_render.cpp
  LIBS gaze_render gaze_platform_headers)

# The frame writer reads its folder from the environment.
gaze_add_test(test_frames_writer
  SOURCES test_frames_writer.cpp
  LIBS gaze_render)
