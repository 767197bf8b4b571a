# Tests of the runtime connection, the overlays' lifetime, their pictures, placement and fade: the
# pure math directly, the runtime calls in process against the stand-in runtime.
if(NOT TARGET gaze_vr)
  return()
endif()

gaze_add_test(test_placement SOURCES test_placement.cpp LIBS gaze_vr)

if(NOT TARGET gaze_sim_fixture)
  return()
endif()

# gaze_link before the virtual clock: the link needs the clock the test provides.
set(_vr_lifetime_sources test_vr_lifetime.cpp)
if(UNIX)
  list(APPEND _vr_lifetime_sources test_vr_lifetime_posix.cpp)
endif()
# gaze_app for the run's release, which lets the gaze link go before the runtime's connection.
gaze_add_test(test_vr_lifetime SOURCES ${_vr_lifetime_sources}
  LIBS gaze_app gaze_vr gaze_link gaze_sim_fixture gaze_test_support gaze_virtual_clock
  ENVIRONMENT ${GAZE_VRSIM_TEST_ENV}
  LOCK_GAZE_BLOCK)

gaze_add_test(test_overlay_transform SOURCES test_overlay_transform.cpp
  LIBS gaze_vr gaze_sim_fixture ENVIRONMENT ${GAZE_VRSIM_TEST_ENV})
gaze_add_test(test_overlay_images SOURCES test_overlay_images.cpp
  LIBS gaze_vr gaze_sim_fixture ENVIRONMENT ${GAZE_VRSIM_TEST_ENV})
target_compile_definitions(test_overlay_images PRIVATE
  GAZE_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
# Brings its own path queries, which fail on demand, in place of the platform's: it builds the two
# files it needs itself rather than pull in the platform library.
gaze_add_test(test_overlay_image_paths
  SOURCES test_overlay_image_paths.cpp ../vr/overlay_images.cpp ../vr/vr_runtime.cpp
  LIBS gaze_core OpenVR::api gaze_sim_fixture ENVIRONMENT ${GAZE_VRSIM_TEST_ENV})
gaze_room_include(test_overlay_image_paths PRIVATE "${PROJECT_SOURCE_DIR}/vr")
