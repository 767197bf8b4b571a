# Tests of the overlay pictures, placement and fade: the pure math directly, the runtime calls
# in process against the stand-in runtime.
if(TARGET gaze_vr)
  gaze_add_test(test_placement SOURCES test_placement.cpp LIBS gaze_vr)

  # gaze_sim_fixture comes from sim.cmake, read before this file. The gaze link inside gaze_vr
  # wants a clock; these tests never look at time.
  if(TARGET gaze_sim_fixture)
    gaze_vrsim_environment(_vr_sim_env)
    gaze_add_test(test_overlay_transform SOURCES test_overlay_transform.cpp
      LIBS gaze_vr gaze_link gaze_clock gaze_sim_fixture ENVIRONMENT ${_vr_sim_env})
    gaze_add_test(test_overlay_images SOURCES test_overlay_images.cpp
      LIBS gaze_vr gaze_link gaze_clock gaze_sim_fixture ENVIRONMENT ${_vr_sim_env})
    target_compile_definitions(test_overlay_images PRIVATE
      GAZE_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
    # Brings its own path queries, which fail on demand, in place of the platform's: it builds
    # the two files it needs itself rather than pull in the platform library.
    gaze_add_test(test_overlay_image_paths
      SOURCES test_overlay_image_paths.cpp ../vr/overlay_images.cpp ../vr/vr_runtime.cpp
      LIBS gaze_core OpenVR::api gaze_sim_fixture ENVIRONMENT ${_vr_sim_env})
  endif()
endif()
