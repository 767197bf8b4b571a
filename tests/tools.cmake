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
  GAZE_OSC_BRIDGE_PATH="$<TARGET_FILE:gaze-osc-bridge>" GAZE_OSCSEND_PATH="${GAZE_OSCSEND}"
  GAZE_OVERLAY_VERSION="${PROJECT_VERSION}")
add_dependencies(test_osc_bridge_run gaze-osc-bridge)

# The tools' pause before a console made for one alone closes.
gaze_add_test(test_console_pause
  SOURCES test_console_pause.cpp
  LIBS gaze_console_pause)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME demo_summary
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/test_demo_summary.py")
endif()

# The registration tool's manifest, command line and file checks; its runs against the stand-in
# runtime are below.
if(NOT TARGET JsonCpp::JsonCpp)
  find_package(jsoncpp CONFIG REQUIRED)  # its config refuses to be read twice
endif()
gaze_add_test(test_register
  SOURCES test_register.cpp
  LIBS gaze_register_core JsonCpp::JsonCpp)
target_compile_definitions(test_register PRIVATE GAZE_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# gaze-overlay-register run as a user runs it, from a package-like folder, against the stand-in
# runtime: register, status in a later run, remove, and each refusal.
if(Python3_Interpreter_FOUND AND TARGET vrsim)
  foreach(group IN ITEMS Registration Refusals)
    add_test(NAME register.${group}
      COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_register.py"
              --tool "$<TARGET_FILE:gaze-overlay-register>"
              --manifest "${PROJECT_SOURCE_DIR}/app/gaze-overlay.vrmanifest"
              --assets "${PROJECT_SOURCE_DIR}/assets"
              --client-library "$<TARGET_FILE:OpenVR::api>"
              --scratch "${CMAKE_CURRENT_BINARY_DIR}/register-runs" ${group})
    set_tests_properties(register.${group} PROPERTIES
      ENVIRONMENT "${GAZE_VRSIM_TEST_ENV}" LABELS e2e TIMEOUT 120)
  endforeach()
endif()

# gaze-overlay and the bridge registered in one run, started by the stand-in runtime's session and
# ended by its quit.
if(Python3_Interpreter_FOUND AND TARGET vrsim AND TARGET vrsim-session)
  add_test(NAME autostart
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_autostart.py"
            --overlay "$<TARGET_FILE:gaze-overlay>" --bridge "$<TARGET_FILE:gaze-osc-bridge>"
            --register "$<TARGET_FILE:gaze-overlay-register>"
            --session "$<TARGET_FILE:vrsim-session>"
            --manifest "${PROJECT_SOURCE_DIR}/app/gaze-overlay.vrmanifest"
            --assets "${PROJECT_SOURCE_DIR}/assets"
            --scratch "${CMAKE_CURRENT_BINARY_DIR}/autostart-runs")
  set_tests_properties(autostart PROPERTIES
    ENVIRONMENT "${GAZE_VRSIM_TEST_ENV}" RESOURCE_LOCK gaze_block LABELS e2e TIMEOUT 180)
endif()

# Every tool and the example C producer started with closed standard descriptors, into a pipe
# nobody reads, and with their block cut under them: the block and the runtime's files stay as
# they would have been, and no signal ends them.
if(Python3_Interpreter_FOUND AND TARGET vrsim)
  set(_gaze_bridge_arguments "")
  if(TARGET gaze-osc-bridge)
    set(_gaze_bridge_arguments --bridge "$<TARGET_FILE:gaze-osc-bridge>")
  endif()
  foreach(group IN ITEMS Publishers Register)
    add_test(NAME tool_start.${group}
      COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_tool_start.py"
              --publish "$<TARGET_FILE:gaze-publish>"
              --producer "$<TARGET_FILE:example_producer>"
              --register "$<TARGET_FILE:gaze-overlay-register>" ${_gaze_bridge_arguments}
              --scratch "${CMAKE_CURRENT_BINARY_DIR}/tool-start-runs" ${group})
    set_tests_properties(tool_start.${group} PROPERTIES
      ENVIRONMENT "${GAZE_VRSIM_TEST_ENV}" RESOURCE_LOCK gaze_block LABELS e2e TIMEOUT 180)
  endforeach()
endif()

# The five programs' help, version and refusal of a bad option, as one tool's.
if(Python3_Interpreter_FOUND)
  add_test(NAME command_lines
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_command_lines.py"
            --version "${PROJECT_VERSION}"
            "$<TARGET_FILE:gaze-overlay>" "$<TARGET_FILE:gaze-publish>"
            "$<TARGET_FILE:gaze-osc-bridge>" "$<TARGET_FILE:gaze-overlay-register>"
            "$<TARGET_FILE:gaze-validate>")
  set_tests_properties(command_lines PROPERTIES LABELS e2e TIMEOUT 120)
endif()
