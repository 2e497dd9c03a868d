# Runs wpack for wpack_add_site (cmake -P): the site's command file from the
# site's base folder, into a staged file that replaces the generated C file
# only when its bytes differ; then writes STAMP. Whatever wpack writes on its
# error stream is shown, also when it exits 0. When it fails, its messages
# are shown under the name of the user's call (read from CALL_FILE), without
# the banner and the echo of the command file, and STAMP is not written.
#   -DWPACK= -DWORK_DIR= -DCOMMAND_FILE= -DSTAGED= -DOUTPUT= -DSTAMP= -DSITE=
#   -DCALL_FILE=
foreach(var WPACK WORK_DIR COMMAND_FILE STAGED OUTPUT STAMP SITE CALL_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "wpack_site_run.cmake: ${var} is not set")
  endif()
endforeach()

# Shows "<call>: wpack_add_site(<site>): <text>" and ends the script with
# STAMP missing, which fails the build step.
file(READ "${CALL_FILE}" call)
macro(fail text)
  file(REMOVE "${STAGED}")
  message(NOTICE "${call}: wpack_add_site(${SITE}): ${text}")
  return()
endmacro()

file(REMOVE "${STAMP}" "${STAGED}")
execute_process(
  COMMAND "${WPACK}" "@${COMMAND_FILE}"
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
string(REGEX REPLACE "\n+$" "" errors "${errors}")
if(NOT result STREQUAL "0")
  # The banner and the echo of the command (every file name) come first;
  # the report of a fault begins with "*** " on a line of its own.
  string(FIND "${output}" "\n*** " at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${output}" ${at} -1 output)
  endif()
  string(REGEX REPLACE "\n+$" "" output "${output}")
  if(NOT errors STREQUAL "")
    string(PREPEND output "${errors}\n")
  endif()
  fail("wpack failed (exit code ${result}) on the files of ${WORK_DIR}:\n${output}")
endif()
if(NOT errors STREQUAL "")
  # Notices of a successful run (a name the target cannot serve) are never
  # swallowed.
  message(NOTICE "${call}: wpack_add_site(${SITE}): wpack on the files of ${WORK_DIR}:\n${errors}")
endif()
if(NOT EXISTS "${STAGED}")
  fail("wpack exited 0 but wrote no ${STAGED}:\n${output}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${STAGED}" "${OUTPUT}"
  RESULT_VARIABLE result)
if(NOT result STREQUAL "0")
  fail("cannot copy ${STAGED} to ${OUTPUT}")
endif()
file(WRITE "${STAMP}" "")
