# The stand-in runtime's own tests, the connection and overlay lifetime tests, and the fixture
# that every in-process test against the runtime uses.
if(TARGET vrsim)
  gaze_vrsim_environment(GAZE_VRSIM_TEST_ENV)

  # sim_test::SimTest and simControl(): link this and pass ENVIRONMENT ${GAZE_VRSIM_TEST_ENV}.
  add_library(gaze_sim_fixture STATIC
    support/sim_fixture.cpp
    support/sim_library_${GAZE_OS}.cpp)
  target_include_directories(gaze_sim_fixture PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_definitions(gaze_sim_fixture PRIVATE GAZE_VRSIM_ROOT="${GAZE_VRSIM_ROOT}")
  target_link_libraries(gaze_sim_fixture PUBLIC OpenVR::api GTest::gtest ${CMAKE_DL_LIBS})
  gaze_warnings(gaze_sim_fixture)
  # Tests load the runtime at run time; building them builds it.
  add_dependencies(gaze_sim_fixture vrsim)

  find_package(PNG REQUIRED)
  gaze_add_test(test_sim_runtime SOURCES test_sim_runtime.cpp test_sim_scenario.cpp
    LIBS gaze_sim_fixture PNG::PNG ENVIRONMENT ${GAZE_VRSIM_TEST_ENV})

  # The scenario and trace files of out-of-process runs, set through the environment.
  find_package(jsoncpp CONFIG REQUIRED)
  gaze_vrsim_environment(_sim_files_env
    "GAZE_SIM_SCENARIO=${PROJECT_SOURCE_DIR}/sim/examples/look_around.json"
    "GAZE_SIM_TRACE=${CMAKE_CURRENT_BINARY_DIR}/test_sim_files.trace.jsonl")
  gaze_add_test(test_sim_files SOURCES test_sim_files.cpp
    LIBS gaze_sim_fixture JsonCpp::JsonCpp ENVIRONMENT ${_sim_files_env})

  if(TARGET gaze_vr)
    # gaze_link before the virtual clock: the link needs the clock the test provides.
    set(_vr_lifetime_sources test_vr_lifetime.cpp)
    if(UNIX)
      list(APPEND _vr_lifetime_sources test_vr_lifetime_posix.cpp)
    endif()
    gaze_add_test(test_vr_lifetime SOURCES ${_vr_lifetime_sources}
      LIBS gaze_vr gaze_link gaze_sim_fixture gaze_test_support gaze_virtual_clock
      ENVIRONMENT ${GAZE_VRSIM_TEST_ENV}
      LOCK_GAZE_BLOCK)
  endif()
endif()
