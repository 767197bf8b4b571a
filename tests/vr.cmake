# Tests of the overlay pictures, placement and fade: the pure math directly, the runtime calls
# in process against the stand-in runtime.
if(TARGET gaze_vr)
  gaze_add_test(test_placement SOURCES test_placement.cpp LIBS gaze_vr)
endif()
