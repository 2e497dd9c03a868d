# What the bundler examples share: an npm app copied into the build tree and
# installed there when CMake configures. The names a bundler emits carry
# hashes of the files' contents, so the site's files are known only once the
# app is built, and so the app is built when CMake configures.
#
#   npm_app_copy(<app dir> <file>...)   copies the app's files (relative to
#       the current source folder) and reconfigures when one changes; every
#       file below src/ and public/ is added
#   npm_app_install(<app dir>)          npm ci, only when the lock file
#       changed since the last one that installed
#   npm_app_run(<what> <app dir> <command>...)   runs a command in the app,
#       stopping with its output when it fails
#   npm_app_strict_site(<site> <dist>)   compiles the site's library as strict
#       C99 and, on the host, the walker test that holds every row to its file
#       below <dist>; the flags stay in NPM_APP_STRICT for other programs

# A function sees the folder of the file that defined it only from CMake
# 3.17 on; keep it here for the walker's source.
set(NPM_APP_DIR "${CMAKE_CURRENT_LIST_DIR}")

find_program(NPM npm NO_CMAKE_FIND_ROOT_PATH)
if(NOT NPM)
  message(FATAL_ERROR "npm not found: install Node.js and npm")
endif()

function(npm_app_copy app)
  set(app_files ${ARGN})
  file(GLOB_RECURSE app_tree RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/src/*" "${CMAKE_CURRENT_SOURCE_DIR}/public/*")
  list(APPEND app_files ${app_tree})
  # Copied afresh, so that a source file removed is gone from the copy too;
  # node_modules stays.
  file(REMOVE_RECURSE "${app}/src" "${app}/public")
  foreach(file IN LISTS app_files)
    get_filename_component(folder "${app}/${file}" DIRECTORY)
    file(COPY "${CMAKE_CURRENT_SOURCE_DIR}/${file}" DESTINATION "${folder}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
  endforeach()
endfunction()

function(npm_app_run what app)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${app}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
endfunction()

function(npm_app_install app)
  set(installed_lock "${app}/node_modules/.installed-package-lock.json")
  if(EXISTS "${installed_lock}")
    file(SHA256 "${installed_lock}" old)
    file(SHA256 "${app}/package-lock.json" new)
    if(old STREQUAL new)
      return()
    endif()
  endif()
  message(STATUS "npm ci in ${app}")
  npm_app_run("npm ci" "${app}" "${NPM}" ci --no-audit --no-fund)
  configure_file("${app}/package-lock.json" "${installed_lock}" COPYONLY)
endfunction()

# The generated file and the programs compile as strict C99; only the long
# string literals of the bundles are allowed (-Wno-overlength-strings).
function(npm_app_strict_site site dist)
  set(strict "")
  if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
    set(strict -pedantic -Wall -Wextra -Werror -Wno-overlength-strings)
  endif()
  set_target_properties(${site} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${site} PRIVATE ${strict})
  if(NOT CMAKE_CROSSCOMPILING)
    file(GLOB_RECURSE dist_files RELATIVE "${dist}" "${dist}/*")
    add_executable(${site}_walker "${NPM_APP_DIR}/ui_walker.c")
    target_link_libraries(${site}_walker PRIVATE ${site} wpack::host_config)
    target_compile_definitions(${site}_walker PRIVATE DIST_DIR="${dist}")
    set_target_properties(${site}_walker PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
    target_compile_options(${site}_walker PRIVATE ${strict})
    enable_testing()
    add_test(NAME ${site}_walker COMMAND ${site}_walker ${dist_files})
  endif()
  set(NPM_APP_STRICT "${strict}" PARENT_SCOPE)
endfunction()
