# Includes name their room ("core/vec3.h", "tools/common/command_line.h"), and a target sees only
# the rooms it links: each room's headers are reached through a folder of the build tree that holds
# a link to that room alone, so an include of a room the graph does not allow fails to compile.

# gaze_room_include(<target> <INTERFACE|PUBLIC|PRIVATE> [<room folder>]): the target (and, unless
# PRIVATE, what links it) may include the headers of the room folder (default: the current source
# folder) by their path from the project's root.
function(gaze_room_include target visibility)
  set(room_dir "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARGC GREATER 2)
    set(room_dir "${ARGV2}")
  endif()
  file(RELATIVE_PATH room "${PROJECT_SOURCE_DIR}" "${room_dir}")
  string(REPLACE "/" "." room_key "${room}")
  set(root "${PROJECT_BINARY_DIR}/rooms/${room_key}")
  set(link "${root}/${room}")
  if(NOT IS_DIRECTORY "${link}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${room_dir}" "${link}" RESULT made SYMBOLIC)
    if(NOT made EQUAL 0 AND CMAKE_HOST_WIN32)
      # Without the right to make symbolic links, Windows still lets anyone make a junction.
      file(TO_NATIVE_PATH "${link}" native_link)
      file(TO_NATIVE_PATH "${room_dir}" native_dir)
      execute_process(COMMAND cmd /c mklink /J "${native_link}" "${native_dir}"
                      RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "cannot link ${link} to the room ${room_dir}: ${made}")
    endif()
  endif()
  target_include_directories(${target} ${visibility} "${root}")
endfunction()
