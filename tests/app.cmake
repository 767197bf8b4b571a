# Tests of the run sequence, the frame loop and the entry point: in process against the stand-in
# runtime on the virtual clock, and end to end with the real program.
if(TARGET gaze_app)
  gaze_add_test(test_entry_point SOURCES test_entry_point.cpp LIBS gaze_app)
endif()

if(TARGET gaze_app AND TARGET vrsim)
  gaze_vrsim_environment(_app_vrsim_env)
  # gaze_link before the virtual clock: the link needs the clock the test provides.
  gaze_add_test(test_run_loop
    SOURCES test_run_loop.cpp support/allocation_counter.cpp
    LIBS gaze_app gaze_vr gaze_link gaze_sim_fixture gaze_test_support gaze_virtual_clock
    ENVIRONMENT ${_app_vrsim_env}
    LOCK_GAZE_BLOCK)
  target_compile_definitions(test_run_loop PRIVATE GAZE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# End to end: the real program against the stand-in runtime out of process, from the build
# tree's copy of assets/. Each group is one CTest test; all of them use the machine's one gaze
# block name, some as its producer.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND TARGET gaze-overlay AND TARGET vrsim AND NOT WIN32)
  gaze_vrsim_environment(_app_e2e_env)
  foreach(group IN ITEMS SetUpFailures RunEnds GazeRetry)
    add_test(NAME e2e.${group}
      COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_program.py"
              --program "$<TARGET_FILE:gaze-overlay>" --workdir "$<TARGET_FILE_DIR:gaze-overlay>"
              ${group})
    set_tests_properties(e2e.${group} PROPERTIES
      ENVIRONMENT "${_app_e2e_env}" RESOURCE_LOCK gaze_block LABELS e2e TIMEOUT 120)
  endforeach()
endif()
