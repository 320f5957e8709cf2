# The Windows build's update data: a folder with update.ini, the .pa files it
# names and download-names.txt (docs/update-data.md). A build for another set
# of fonts points PLINTH_UPDATE_DATA at another folder.
#
# plinth_update_data(<out-rc-var> <out-include-dir-var> [FOLDER <dir>])
#   <out-rc-var>          an .rc (add it to the executable's sources) with
#                         INIFILE 2000 and one FONT_PA per update.ini entry,
#                         language Japanese; made again at build time
#                         whenever update.ini or one of the .pa files changes.
#   <out-include-dir-var> the folder holding download_names.h (the nine
#                         download file names as g_szDownloadNames[9][260]).
#   FOLDER                another folder than PLINTH_UPDATE_DATA (tests).
include_guard(GLOBAL)

set(PLINTH_UPDATE_DATA "${PROJECT_SOURCE_DIR}/build/demo/update" CACHE PATH
    "Update-data folder embedded in the Windows program (update.ini, .pa files, download-names.txt)")
set(PLINTH_PYTHON3 /usr/bin/python3 CACHE FILEPATH
    "Python with fontTools (Debian's), for the build-time generators")

function(plinth_update_data out_rc out_inc)
  cmake_parse_arguments(U "" "FOLDER" "" ${ARGN})
  if(U_FOLDER)
    set(folder "${U_FOLDER}")
  else()
    set(folder "${PLINTH_UPDATE_DATA}")
  endif()
  get_filename_component(folder "${folder}" ABSOLUTE)
  get_filename_component(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../update/update_data.py" ABSOLUTE)
  get_filename_component(script_files "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../py/plinth_files.py" ABSOLUTE)

  if(NOT EXISTS "${folder}/update.ini")
    message(FATAL_ERROR
      "No update data: ${folder}/update.ini does not exist.\n"
      "Run demo/make-demo to make the demo's update data there, or point "
      "-DPLINTH_UPDATE_DATA=<folder> at an update-data folder (docs/update-data.md).")
  endif()

  # Which .pa files to embed comes from update.ini: a changed update.ini
  # configures again, so the list below never goes stale.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${folder}/update.ini" "${folder}/download-names.txt" "${script}" "${script_files}")
  execute_process(COMMAND "${PLINTH_PYTHON3}" "${script}" list "${folder}"
    RESULT_VARIABLE result OUTPUT_VARIABLE pa_files ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Update data in ${folder} refused:\n${error}")
  endif()
  string(STRIP "${pa_files}" pa_files)
  string(REPLACE "\n" ";" pa_files "${pa_files}")

  # The header is needed by sources that merely include it, which no
  # build-time rule would wait for: it is made here, and made again whenever
  # download-names.txt changes (it is a configure dependency above). It is
  # rewritten only when its text changes.
  string(MD5 folder_key "${folder}")
  string(SUBSTRING "${folder_key}" 0 12 folder_key)
  set(include_dir "${CMAKE_BINARY_DIR}/update-data/${folder_key}/include")
  file(MAKE_DIRECTORY "${include_dir}")
  execute_process(COMMAND "${PLINTH_PYTHON3}" "${script}" header "${folder}" "${include_dir}/download_names.h"
    RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Update data in ${folder} refused:\n${error}")
  endif()

  # One rule per directory and folder: a second call in the same directory
  # gets the same .rc.
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/update-data-${folder_key}.rc")
  get_property(have_rule DIRECTORY PROPERTY "PLINTH_UPDATE_DATA_RC_${folder_key}")
  if(NOT have_rule)
    set_property(DIRECTORY PROPERTY "PLINTH_UPDATE_DATA_RC_${folder_key}" ON)
    add_custom_command(OUTPUT "${rc}"
      COMMAND "${PLINTH_PYTHON3}" "${script}" rc "${folder}" "${rc}"
      DEPENDS "${folder}/update.ini" ${pa_files} "${script}" "${script_files}"
      COMMENT "Update data from ${folder}"
      VERBATIM)
  endif()

  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_inc} "${include_dir}" PARENT_SCOPE)
endfunction()
