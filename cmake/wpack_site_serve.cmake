# Runs wpack-serve for the <site>_serve target of wpack_add_site (cmake -P)
# on the terminal. A site just packed leaves a port it cannot have as the
# likely reason for a failure at start (exit code 1), so the failure names
# the setting that moves the port. STAMP is written only when the server
# ended well (Ctrl-C), so that the target fails otherwise.
#   -DSERVE= -DPORT= -DC_FILE= -DSTAMP= -DSITE= -DCALL_FILE=
foreach(var SERVE PORT C_FILE STAMP SITE CALL_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "wpack_site_serve.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE "${STAMP}")
# Nothing is captured: the server's lines, and what it prints when Ctrl-C
# ends it, go straight to the terminal.
execute_process(COMMAND "${SERVE}" --port "${PORT}" "${C_FILE}" RESULT_VARIABLE result)
if(result STREQUAL "1")
  file(READ "${CALL_FILE}" call)
  message(NOTICE "${call}: ${SITE}_serve: wpack-serve could not serve on port ${PORT} (above). "
    "The port of the <site>_serve targets is the cache variable WPACK_SERVE_PORT: "
    "cmake -DWPACK_SERVE_PORT=<port> <build folder> (0 takes any free port).")
endif()
if(result STREQUAL "0")
  file(WRITE "${STAMP}" "")
endif()
