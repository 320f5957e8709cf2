# The layers, kept by the build. A library of the program compiles against a
# view of the source tree of its own (build/layers/<target>/) that holds only
# the folders it may include from: its own and those of the layers below it.
# An include across a layer boundary that the view does not hold fails to
# compile, and nothing exports the source root to the targets that link a
# library. Tests, benchmarks, fuzz targets and the native tools' tests see the
# whole tree (include_directories in their folders).
#
#   plinth_layer(<target> <folder>...)
function(plinth_layer target)
  set(view "${CMAKE_BINARY_DIR}/layers/${target}")
  file(MAKE_DIRECTORY "${view}")
  # A folder taken out of a layer since the last configure goes from its view
  # (only the links of the view are removed, never what they point to).
  file(GLOB old LIST_DIRECTORIES true "${view}/*")
  foreach(entry ${old})
    get_filename_component(name "${entry}" NAME)
    if(IS_SYMLINK "${entry}" AND NOT name IN_LIST ARGN)
      file(REMOVE "${entry}")
    endif()
  endforeach()
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}")
      message(FATAL_ERROR "plinth_layer(${target}): no folder ${folder}")
    endif()
    if(NOT EXISTS "${view}/${folder}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${view}/${folder}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE "${view}")
endfunction()
