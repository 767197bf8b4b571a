# Tests of the example producers for tracker authors: each runs as a program, read back through the
# gaze link. The Python one runs where an interpreter does (not under Wine).
gaze_add_test(test_examples
  SOURCES test_examples.cpp
  LIBS gaze_link gaze_clock gaze_test_support gaze_child_process
  LOCK_GAZE_BLOCK)
set(_gaze_python "")
if(NOT WIN32)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    set(_gaze_python "${Python3_EXECUTABLE}")
  endif()
endif()
# A Windows program under Wine reaches the build's files through drive Z:.
set(_gaze_drive "")
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(_gaze_drive "Z:")
endif()
target_compile_definitions(test_examples PRIVATE
  GAZE_EXAMPLE_PRODUCER="${_gaze_drive}$<TARGET_FILE:example_producer>"
  GAZE_EXAMPLE_PRODUCER_PY="${PROJECT_SOURCE_DIR}/examples/producer.py"
  GAZE_PYTHON="${_gaze_python}")
add_dependencies(test_examples example_producer)
