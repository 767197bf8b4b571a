# Tests of the run sequence, the frame loop and the entry point: in process against the stand-in
# runtime on the virtual clock, and end to end with the real program.
if(NOT TARGET gaze_app)
  return()
endif()

gaze_add_test(test_entry_point SOURCES test_entry_point.cpp LIBS gaze_app)

if(NOT TARGET gaze_sim_fixture)
  return()
endif()

# gaze_link before the virtual clock: the link needs the clock the test provides.
gaze_add_test(test_run_loop
  SOURCES test_run_loop.cpp support/allocation_counter_${GAZE_OS}.cpp
  LIBS gaze_app gaze_vr gaze_link gaze_sim_fixture gaze_test_support gaze_virtual_clock
  ENVIRONMENT ${GAZE_VRSIM_TEST_ENV}
  LOCK_GAZE_BLOCK)
target_compile_definitions(test_run_loop PRIVATE GAZE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The program end to end, judged by the pictures the stand-in runtime draws.
gaze_add_test(test_frames_oracle
  SOURCES test_frames_oracle.cpp
  LIBS gaze_render gaze_test_support gaze_sim_trace_check gaze_link gaze_clock gaze_osc_test_packets
  LOCK_GAZE_BLOCK
  ENVIRONMENT ${GAZE_VRSIM_TEST_ENV})
target_compile_definitions(test_frames_oracle PRIVATE
  GAZE_OVERLAY_PATH="$<TARGET_FILE:gaze-overlay>"
  GAZE_OSC_BRIDGE_PATH="$<TARGET_FILE:gaze-osc-bridge>")
add_dependencies(test_frames_oracle gaze-overlay vrsim gaze-osc-bridge)

# End to end: the real program against the stand-in runtime out of process, from the build tree's
# copy of assets/. Each group is one CTest test; all of them use the machine's one gaze block name,
# some as its producer.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  foreach(group IN ITEMS SetUpFailures Pictures RunEnds GazeRetry ProgramLog StandardStreams)
    add_test(NAME e2e.${group}
      COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_program.py"
              --program "$<TARGET_FILE:gaze-overlay>" --workdir "$<TARGET_FILE_DIR:gaze-overlay>"
              ${group})
    set_tests_properties(e2e.${group} PROPERTIES
      ENVIRONMENT "${GAZE_VRSIM_TEST_ENV}" RESOURCE_LOCK gaze_block LABELS e2e TIMEOUT 120)
  endforeach()
endif()
