# Tests of the tools: the gaze publisher, and the demo's summary of the runtime's trace.

gaze_add_test(test_publisher
  SOURCES test_publisher.cpp
  LIBS gaze_publish_core gaze_clock)

# Runs the publisher in process and as a program, with the product's gaze link as the reader.
gaze_add_test(test_publisher_run
  SOURCES test_publisher_run.cpp
  LIBS gaze_publish_core gaze_link gaze_clock gaze_test_support
  LOCK_GAZE_BLOCK)
target_compile_definitions(test_publisher_run PRIVATE
  GAZE_PUBLISH_PATH="$<TARGET_FILE:gaze-publish>")
add_dependencies(test_publisher_run gaze-publish)

# The bridge as a program on loopback UDP, with oscsend from Debian's liblo-tools as one sender.
find_program(GAZE_OSCSEND oscsend REQUIRED)
gaze_add_test(test_osc_bridge_run
  SOURCES test_osc_bridge_run.cpp
  LIBS gaze_osc_bridge_core gaze_link gaze_clock gaze_test_support gaze_osc_test_packets
  LOCK_GAZE_BLOCK)
target_compile_definitions(test_osc_bridge_run PRIVATE
  GAZE_OSC_BRIDGE_PATH="$<TARGET_FILE:gaze-osc-bridge>" GAZE_OSCSEND_PATH="${GAZE_OSCSEND}")
add_dependencies(test_osc_bridge_run gaze-osc-bridge)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME demo_summary
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/test_demo_summary.py")
endif()
