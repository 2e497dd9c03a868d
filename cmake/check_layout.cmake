# Checks the layout of the sources (cmake -P, run as a test):
#   - each folder includes only its own headers and those of the floors below
#     it, so the includes draw no circle and no arrow climbs a floor;
#   - every source file of those folders is named in CMakeLists.txt, so a file
#     that a merge brings in is built (or the merge says so here).
#   -DSOURCE_DIR=<wpack's source folder>
#
# The floors, from the bottom: platform/; run/ (the model of a run); report/;
# cmdline/ and convert/ (which fill and read the model, apart from each
# other); check/ (what a generated file's pages refer to); driver/ and
# serve/ (the two programs). A test beside its code
# keeps to its folder's floor too; what only tests use lives in testing/,
# which is no floor and may include any.
if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "check_layout.cmake: SOURCE_DIR is not set")
endif()

set(floor_platform 0)
set(floor_run 1)
set(floor_report 2)
set(floor_cmdline 3)
set(floor_convert 3)
set(floor_check 4)
set(floor_driver 5)
set(floor_serve 5)
set(folders platform run report cmdline convert check driver serve)
# Folders that list their sources in a CMakeLists.txt of their own.
set(own_lists check serve)

file(READ "${SOURCE_DIR}/CMakeLists.txt" build_text)
foreach(folder IN LISTS own_lists)
  file(READ "${SOURCE_DIR}/${folder}/CMakeLists.txt" ${folder}_build_text)
endforeach()
set(faults "")
foreach(folder IN LISTS folders)
  file(GLOB files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cc")
  foreach(file IN LISTS files)
    list(FIND own_lists "${folder}" own_list)
    if(own_list GREATER -1)
      get_filename_component(name "${file}" NAME)
      if(name MATCHES "\\.cc$" AND NOT ${folder}_build_text MATCHES "[ \n]${name}[ \n)]")
        list(APPEND faults "${file} is not in ${folder}/CMakeLists.txt's source lists")
      endif()
    elseif(file MATCHES "\\.cc$" AND NOT build_text MATCHES "[ \n]${file}[ \n)]")
      list(APPEND faults "${file} is not in CMakeLists.txt's source lists")
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^#include \"[^\"]+/[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"/]+)/.*$" "\\1" target "${line}")
      if(NOT DEFINED floor_${target})
        continue()
      endif()
      if(NOT target STREQUAL folder AND NOT floor_${target} LESS floor_${folder})
        string(REGEX REPLACE "^#include " "" header "${line}")
        list(APPEND faults "${file} includes ${header}: ${target}/ is not below ${folder}/")
      endif()
    endforeach()
  endforeach()
endforeach()

# The test support is no floor, but its sources are built too: by the main
# test binary, or by a folder's own (named there from the top folder, as
# ${PROJECT_SOURCE_DIR}/testing/...).
set(all_build_text "${build_text}")
foreach(folder IN LISTS own_lists)
  string(APPEND all_build_text "\n${${folder}_build_text}")
endforeach()
file(GLOB files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/testing/*.cc")
foreach(file IN LISTS files)
  if(NOT all_build_text MATCHES "[ \n/]${file}[ \n)]")
    list(APPEND faults "${file} is not in a CMakeLists.txt's source lists")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Layout faults:\n  ${text}")
endif()
message(STATUS "Layout: every include keeps to its floor; every source is built")
