# The frame renderer's drawing (sim/render_*.cpp): the stand-in runtime's frames.cpp calls it, and
# its tests link it on their own.
find_package(PNG REQUIRED)
find_package(Threads REQUIRED)

add_library(gaze_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/render_font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_view.cpp)
target_include_directories(gaze_render PUBLIC "${PROJECT_SOURCE_DIR}")
# frames.cpp draws on a worker thread, so whoever links the renderer gets the thread library too.
target_link_libraries(gaze_render PUBLIC OpenVR::headers PNG::PNG Threads::Threads)
gaze_warnings(gaze_render)
