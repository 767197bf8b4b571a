# Tests of gaze-validate: its figures on synthetic reads.

gaze_add_test(test_quality_figures
  SOURCES test_quality_figures.cpp
  LIBS gaze_validate_figures)
