# Runs wpack-serve for the <site>_serve and <site>_watch targets of
# wpack_add_site (cmake -P) on the terminal. A site just packed leaves a
# port it cannot have as the likely reason for a failure at start (exit
# code 1), so the failure names the setting that moves the port. STAMP is
# written only when the server ended well (Ctrl-C), so that the target
# fails otherwise.
#   -DSERVE= -DPORT= -DSTAMP= -DSITE= -DCALL_FILE= and either
#   -DC_FILE= (<site>_serve) or -DWATCH=<folder> -DWPACK= (<site>_watch)
foreach(var SERVE PORT STAMP SITE CALL_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "wpack_site_serve.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE "${STAMP}")
# Nothing is captured: the server's lines, and what it prints when Ctrl-C
# ends it, go straight to the terminal.
if(DEFINED WATCH)
  set(job "${SITE}_watch")
  execute_process(COMMAND "${SERVE}" --watch "${WATCH}" --wpack "${WPACK}" --port "${PORT}"
    RESULT_VARIABLE result)
else()
  set(job "${SITE}_serve")
  execute_process(COMMAND "${SERVE}" --port "${PORT}" "${C_FILE}" RESULT_VARIABLE result)
endif()
if(result STREQUAL "1")
  file(READ "${CALL_FILE}" call)
  message(NOTICE "${call}: ${job}: wpack-serve could not serve on port ${PORT}, or stopped for the reason above. "
    "The port of the <site>_serve and <site>_watch targets is the cache variable WPACK_SERVE_PORT: "
    "cmake -DWPACK_SERVE_PORT=<port> <build folder> (0 takes any free port).")
endif()
if(result STREQUAL "0")
  file(WRITE "${STAMP}" "")
endif()
