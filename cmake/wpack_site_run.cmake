# Runs wpack for wpack_add_site (cmake -P): the site's command file from the
# site's base folder, into a staged file that replaces the generated C file
# only when its bytes differ. Whatever wpack writes on its error stream is
# shown, also when it exits 0; unless it exits 0 its whole output is shown
# and the build fails.
#   -DWPACK= -DWORK_DIR= -DCOMMAND_FILE= -DSTAGED= -DOUTPUT=
foreach(var WPACK WORK_DIR COMMAND_FILE STAGED OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "wpack_site_run.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE "${STAGED}")
execute_process(
  COMMAND "${WPACK}" "@${COMMAND_FILE}"
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
if(NOT result STREQUAL "0")
  file(REMOVE "${STAGED}")
  message(FATAL_ERROR "wpack failed (exit code ${result}) on ${COMMAND_FILE} in ${WORK_DIR}:\n${output}${errors}")
endif()
if(NOT errors STREQUAL "")
  # Notices of a successful run (a name the target cannot serve) are never
  # swallowed.
  string(REGEX REPLACE "\n$" "" errors "${errors}")
  message("wpack on ${COMMAND_FILE}:\n${errors}")
endif()
if(NOT EXISTS "${STAGED}")
  message(FATAL_ERROR "wpack exited 0 but wrote no ${STAGED}:\n${output}${errors}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${STAGED}" "${OUTPUT}"
  RESULT_VARIABLE result)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "cannot copy ${STAGED} to ${OUTPUT}")
endif()
