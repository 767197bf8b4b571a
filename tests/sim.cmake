# The stand-in runtime's own tests: its state, control API, scenarios and trace.
if(NOT TARGET gaze_sim_fixture)
  return()
endif()

find_package(PNG REQUIRED)
gaze_add_test(test_sim_runtime SOURCES test_sim_runtime.cpp test_sim_scenario.cpp
  LIBS gaze_sim_fixture PNG::PNG ENVIRONMENT ${GAZE_VRSIM_TEST_ENV})

# The scenario and trace files of out-of-process runs, set through the environment.
find_package(jsoncpp CONFIG REQUIRED)
gaze_vrsim_environment(_sim_files_env
  "GAZE_SIM_SCENARIO=${PROJECT_SOURCE_DIR}/sim/scenarios/look_around.json"
  "GAZE_SIM_TRACE=${CMAKE_CURRENT_BINARY_DIR}/test_sim_files.trace.jsonl")
gaze_add_test(test_sim_files SOURCES test_sim_files.cpp
  LIBS gaze_sim_fixture JsonCpp::JsonCpp ENVIRONMENT ${_sim_files_env})

# The applications interface: manifests, auto-launch, and registrations kept under VR_CONFIG_PATH.
gaze_add_test(test_sim_applications SOURCES test_sim_applications.cpp
  LIBS gaze_sim_fixture ENVIRONMENT ${GAZE_VRSIM_TEST_ENV})

# The simulated wearer: it writes the machine-wide gaze block.
gaze_add_test(test_sim_wearer SOURCES test_sim_wearer.cpp
  LIBS gaze_sim_fixture gaze_test_support gaze_clock ENVIRONMENT ${GAZE_VRSIM_TEST_ENV}
  LOCK_GAZE_BLOCK)

# The wearer as an out-of-process run sets it up: scenario and trace files.
gaze_vrsim_environment(_sim_wearer_env
  "GAZE_SIM_SCENARIO=${PROJECT_SOURCE_DIR}/sim/scenarios/wearer.json"
  "GAZE_SIM_TRACE=${CMAKE_CURRENT_BINARY_DIR}/test_sim_wearer_trace.trace.jsonl")
gaze_add_test(test_sim_wearer_trace SOURCES test_sim_wearer_trace.cpp
  LIBS gaze_sim_fixture gaze_test_support ENVIRONMENT ${_sim_wearer_env} LOCK_GAZE_BLOCK)

# Frames of head-locked overlays; each test program names its own frames folder.
gaze_add_test(test_sim_head_locked SOURCES test_sim_head_locked.cpp
  LIBS gaze_sim_fixture gaze_render ENVIRONMENT ${GAZE_VRSIM_TEST_ENV})
