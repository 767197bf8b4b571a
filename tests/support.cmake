# Tests of the test support the other areas rely on: the allocation counter behind every
# no-allocation check.
if(NOT TARGET gaze_sim_fixture)
  return()
endif()

gaze_add_test(test_allocation_counter
  SOURCES test_allocation_counter.cpp support/allocation_counter_${GAZE_OS}.cpp
  LIBS gaze_sim_fixture
  ENVIRONMENT ${GAZE_VRSIM_TEST_ENV})
