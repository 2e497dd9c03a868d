# Renders the man page as plain text (cmake -P): -DMANDOC= -DPAGE= -DTEXT=.
# mandoc marks bold and underline by overstriking; a text file drops that.
execute_process(COMMAND "${MANDOC}" -T ascii "${PAGE}"
  OUTPUT_VARIABLE text RESULT_VARIABLE result)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "mandoc failed on ${PAGE}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
file(WRITE "${TEXT}" "${text}")
