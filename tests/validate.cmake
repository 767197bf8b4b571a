# Tests of gaze-validate: its figures on synthetic reads.

gaze_add_test(test_quality_figures
  SOURCES test_quality_figures.cpp
  LIBS gaze_validate_figures)

# gaze-validate run as a user runs it, against the stand-in runtime's simulated wearer: the
# report's figures against the wearer's own record of its samples, and how a run ends.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND TARGET vrsim)
  foreach(group IN ITEMS Figures Endings)
    add_test(NAME validate.${group}
      COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_validate.py"
              --program "$<TARGET_FILE:gaze-validate>" ${group})
    set_tests_properties(validate.${group} PROPERTIES
      ENVIRONMENT "${GAZE_VRSIM_TEST_ENV}" RESOURCE_LOCK gaze_block LABELS e2e TIMEOUT 180)
  endforeach()
endif()

gaze_add_test(test_validate_parts
  SOURCES test_validate_parts.cpp
  LIBS gaze_validate_core)

gaze_add_test(test_validate_block_reader
  SOURCES test_validate_block_reader.cpp
  LIBS gaze_validate_core gaze_block_writer gaze_test_support
  LOCK_GAZE_BLOCK)
