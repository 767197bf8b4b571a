# Tests of the run sequence, the frame loop and the entry point: in process against the stand-in
# runtime on the virtual clock, and end to end with the real program.
if(TARGET gaze_app)
  gaze_add_test(test_entry_point SOURCES test_entry_point.cpp LIBS gaze_app)
endif()

if(TARGET gaze_app AND TARGET vrsim)
  gaze_vrsim_environment(_app_vrsim_env)
  # gaze_link before the virtual clock: the link needs the clock the test provides.
  gaze_add_test(test_run_loop
    SOURCES test_run_loop.cpp
    LIBS gaze_app gaze_vr gaze_link gaze_sim_fixture gaze_test_support gaze_virtual_clock
    ENVIRONMENT ${_app_vrsim_env}
    LOCK_GAZE_BLOCK)
  target_compile_definitions(test_run_loop PRIVATE GAZE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
