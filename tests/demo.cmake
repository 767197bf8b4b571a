# Tests of the gaze publisher, the frame renderer, and the end-to-end check that uses the
# renderer as its oracle.

# The renderer on its own for its tests; the stand-in runtime compiles the same files into itself.
find_package(PNG REQUIRED)
add_library(gaze_render STATIC
  "${PROJECT_SOURCE_DIR}/sim/render_font.cpp"
  "${PROJECT_SOURCE_DIR}/sim/render_image.cpp"
  "${PROJECT_SOURCE_DIR}/sim/render_sheet.cpp"
  "${PROJECT_SOURCE_DIR}/sim/render_view.cpp")
target_include_directories(gaze_render PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(gaze_render PUBLIC OpenVR::headers PNG::PNG)
gaze_warnings(gaze_render)

gaze_add_test(test_frames_render
  SOURCES test_frames_render.cpp
  LIBS gaze_render)

gaze_add_test(test_publisher
  SOURCES test_publisher.cpp
  LIBS gaze_publish_core gaze_clock)

if(UNIX)
  # Runs the publisher in process and as a program, with the product's gaze link as the reader.
  gaze_add_test(test_publisher_run
    SOURCES test_publisher_run.cpp
    LIBS gaze_publish_core gaze_link gaze_clock gaze_test_support
    LOCK_GAZE_BLOCK)
  target_compile_definitions(test_publisher_run PRIVATE
    GAZE_PUBLISH_PATH="$<TARGET_FILE:gaze-publish>")
  add_dependencies(test_publisher_run gaze-publish)
endif()

if(UNIX)
  # The frame writer as the runtime calls it (it reads its folder from the environment).
  gaze_add_test(test_frames_writer
    SOURCES test_frames_writer.cpp "${PROJECT_SOURCE_DIR}/sim/frames.cpp"
    LIBS gaze_render)
endif()

if(UNIX AND TARGET vrsim AND TARGET gaze-overlay)
  # The program end to end, judged by the pictures the stand-in runtime draws.
  gaze_vrsim_environment(_demo_oracle_env)
  gaze_add_test(test_frames_oracle
    SOURCES test_frames_oracle.cpp
    LIBS gaze_render gaze_test_support
    LOCK_GAZE_BLOCK
    ENVIRONMENT ${_demo_oracle_env})
  target_compile_definitions(test_frames_oracle PRIVATE
    GAZE_OVERLAY_PATH="$<TARGET_FILE:gaze-overlay>")
  add_dependencies(test_frames_oracle gaze-overlay vrsim)
endif()

if(NOT CMAKE_CROSSCOMPILING)
  # The demo's summary of the runtime's trace, a Python script of its own.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME demo_summary
      COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/test_demo_summary.py")
  endif()
endif()
