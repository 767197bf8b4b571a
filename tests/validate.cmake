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

gaze_add_test(test_validate_reads
  SOURCES test_validate_reads.cpp
  LIBS gaze_validate_core gaze_block_writer gaze_test_support
  LOCK_GAZE_BLOCK)

# The Windows program under Wine against the stand-in openvr_api.dll beside it: the figures of a
# biased, noisy wearer, the missing-block ending, and its files (checked first, replaced whole,
# named by absolute paths outside ASCII). The interpreter by its path, as in windows.cmake.
if(WIN32 AND CMAKE_CROSSCOMPILING AND Python3_FOUND AND TARGET openvr_api)
  add_test(NAME windows.validate
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_validate.py"
            --program "$<TARGET_FILE:gaze-validate>" --wine-run "${GAZE_WINE_RUN}"
            Figures.test_bias_noise_and_loss_give_their_figures
            Endings.test_missing_runtime_block_or_sample_gives_exit_1_and_says_which
            Endings.test_an_output_place_that_cannot_take_its_file_ends_the_run_before_it_starts
            Endings.test_the_files_replace_the_old_ones_whole_and_are_named_by_absolute_paths)
  set_tests_properties(windows.validate PROPERTIES
    LABELS "windows;e2e" RESOURCE_LOCK gaze_block TIMEOUT 240)
endif()
