# Tests of the producer side that build for both OSes (run under Wine in a cross-build): the block
# writer the tools share, on real shared memory with the product's reader, and the OSC bridge's
# packet handler (on plain memory) and run (in process, on loopback UDP).

gaze_add_test(test_gaze_block_writer
  SOURCES test_gaze_block_writer.cpp
  LIBS gaze_block_writer gaze_link gaze_clock gaze_test_support
  LOCK_GAZE_BLOCK)

gaze_add_test(test_osc_packet
  SOURCES test_osc_packet.cpp
  LIBS gaze_osc_packet gaze_osc_test_packets)

gaze_add_test(test_osc_eye_parameters
  SOURCES test_osc_eye_parameters.cpp
  LIBS gaze_osc_packet gaze_osc_test_packets)

# The bridge, the program's gaze link and gaze-validate's reader on one timeline and one block.
gaze_add_test(test_steady_gaze
  SOURCES test_steady_gaze.cpp
  LIBS gaze_osc_packet gaze_osc_test_packets gaze_link gaze_validate_core gaze_virtual_clock)

gaze_add_test(test_osc_bridge
  SOURCES test_osc_bridge.cpp
  LIBS gaze_osc_bridge_core gaze_link gaze_clock gaze_test_support gaze_osc_test_packets
  LOCK_GAZE_BLOCK)

# Which forward targets reach the bridge's own socket, on resolved addresses.
gaze_add_test(test_osc_forward
  SOURCES test_osc_forward.cpp
  LIBS gaze_osc_bridge_core)

# gaze-publish as a program, killed and started again under a reader that holds the block.
gaze_add_test(test_producer_takeover
  SOURCES test_producer_takeover.cpp
  LIBS gaze_link gaze_clock gaze_test_support
  LOCK_GAZE_BLOCK)
target_compile_definitions(test_producer_takeover PRIVATE
  GAZE_PUBLISH_PATH="$<TARGET_FILE:gaze-publish>")
add_dependencies(test_producer_takeover gaze-publish)

# The bridge's packet handler with a wearer's correction.
gaze_add_test(test_correction_bridge
  SOURCES test_correction_bridge.cpp
  LIBS gaze_osc_packet gaze_osc_test_packets)
