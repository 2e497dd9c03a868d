# Runs wpack-serve --check for wpack_add_site (cmake -P) on the C file just
# packed, with the options of OPTIONS_FILE (one a line), keeps its report in
# REPORT and writes STAMP when it passes. When it does not, the report is
# shown under the name of the user's call (read from CALL_FILE) and STAMP is
# not written, which fails the build step.
#   -DSERVE= -DOPTIONS_FILE= -DC_FILE= -DREPORT= -DBASE= -DSTAMP= -DSITE=
#   -DCALL_FILE=
foreach(var SERVE OPTIONS_FILE C_FILE REPORT BASE STAMP SITE CALL_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "wpack_site_check.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE "${STAMP}")
file(STRINGS "${OPTIONS_FILE}" options)
execute_process(
  COMMAND "${SERVE}" --check ${options} "${C_FILE}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE report
  ERROR_VARIABLE report)
file(WRITE "${REPORT}" "${report}")
if(result STREQUAL "0")
  file(WRITE "${STAMP}" "")
  return()
endif()

file(READ "${CALL_FILE}" call)
string(REGEX REPLACE "\n+$" "" report "${report}")
if(result STREQUAL "2")
  message(NOTICE "${call}: wpack_add_site(${SITE}): the check of the packed site failed "
    "(web names are relative to ${BASE}):\n${report}\n"
    "Mend the site; DYNAMIC <globs> names what the device's own program answers, "
    "ALLOW_EXTERNAL accepts loads from outside the device, MAX_SIZE sets the budget, "
    "NO_CHECK leaves the check out.")
else()
  message(NOTICE "${call}: wpack_add_site(${SITE}): wpack-serve could not check ${C_FILE} "
    "(exit code ${result}):\n${report}")
endif()
