# wpack_add_site(): builds a web site into a static library through wpack.
#
#   wpack_add_site(<target>
#                  DIRECTORY <dir> | FILES <file>... [BASE_DIR <dir>]
#                  [EXCLUDE <glob>...] [OUTPUT <name>] [PREFIX <name>]
#                  [LISTING])
#
# DIRECTORY takes every file below <dir> (names beginning with "." left out)
# and gives each the web name of its path relative to <dir>; files added
# later are found when the build runs (CONFIGURE_DEPENDS). FILES names the
# files one by one, relative to BASE_DIR (default: the current source folder)
# or absolute below it; the web name is the path relative to BASE_DIR.
# EXCLUDE drops the files that match any glob, taken relative to the base
# folder as file(GLOB_RECURSE) takes them ("*.map" is every .map file).
# OUTPUT names the generated C file (default <target>.c). PREFIX <p> renames
# FileTab and FileCnt to <p>_FileTab and <p>_FileCnt and makes the arrays
# internal to the library, so several sites link into one image. LISTING
# keeps wpack's listing beside the generated file.
#
# Each site also gets the target <target>_serve, which builds the site and
# runs wpack-serve on its C file (port: the cache variable WPACK_SERVE_PORT,
# default 8080), and <target>_watch, which serves the site's folder live
# (wpack-serve --watch: packed again on each change, the live page at
# /__wpack/live) on the same port. EXCLUDE and PREFIX do not reach
# <target>_watch, which packs the whole folder as wpack does; a site of
# FILES has no one folder to watch, and its <target>_watch says so.
#
# Everything wpack writes stays below the current binary folder, in
# wpack_sites/<target>/. The generated file includes <VT700_Config.h>: give
# the library the include folder of the target's header, or link
# wpack::host_config for the host stand-in.

if(COMMAND wpack_add_site)
  return()
endif()

# The helper script lives beside this file; a function cannot see the folder
# of the file that defined it under CMake 3.16, so keep it in a property.
set_property(GLOBAL PROPERTY WPACK_SITE_RUN_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/wpack_site_run.cmake")

# Writes <content> to <path> only when it differs, so the build does not
# rerun wpack (or recompile) after a reconfigure that changed nothing.
function(_wpack_write_if_different path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# Removes from the list <names_var> (paths relative to <base>) every file
# that matches one of the <exclude> globs, taken relative to <base>.
function(_wpack_drop_excluded names_var base exclude)
  set(names "${${names_var}}")
  foreach(glob IN LISTS exclude)
    file(GLOB_RECURSE dropped RELATIVE "${base}" LIST_DIRECTORIES false CONFIGURE_DEPENDS "${base}/${glob}")
    if(dropped)
      list(REMOVE_ITEM names ${dropped})
    endif()
  endforeach()
  set(${names_var} "${names}" PARENT_SCOPE)
endfunction()

# Appends to <out_var> the files of <dir>, relative to it, in byte order,
# without hidden names and without those matching the <exclude> globs.
function(_wpack_site_files out_var dir exclude)
  file(GLOB_RECURSE found RELATIVE "${dir}" LIST_DIRECTORIES false CONFIGURE_DEPENDS "${dir}/*")
  list(FILTER found EXCLUDE REGEX "(^|/)\\.")
  # A run of an older wpack leaves its temporary file in the site's folder
  # while it works; it is never part of the site.
  list(FILTER found EXCLUDE REGEX "(^|/)__Cweb__[^/]*\\.tmp$")
  _wpack_drop_excluded(found "${dir}" "${exclude}")
  list(SORT found)
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# Quotes a name for a wpack command file: '...' with a quote doubled (a
# PRINT argument is quoted only by double quotes, so <quote> is either).
# wpack reads comments and "&" even inside quotes, and a name cannot span
# lines, so names holding them are refused here rather than cut there.
function(_wpack_quote out_var name what quote)
  string(ASCII 26 ctrl_z)
  if(name MATCHES "[;&\n\r\t${ctrl_z}]" OR name MATCHES "//" OR name MATCHES "/\\*")
    message(FATAL_ERROR "wpack_add_site: ${what} \"${name}\" holds a character that a "
      "wpack command file cannot carry (; & // /* tab or line end)")
  endif()
  string(REPLACE "${quote}" "${quote}${quote}" quoted "${name}")
  set(${out_var} "${quote}${quoted}${quote}" PARENT_SCOPE)
endfunction()

# Sets <base_var> to the site's base folder and <names_var> to its files
# relative to it: the names typed, and so the web names. Reads the arguments
# wpack_add_site parsed (arg_DIRECTORY, arg_FILES, arg_BASE_DIR, arg_EXCLUDE).
function(_wpack_site_names target base_var names_var)
  if(DEFINED arg_DIRECTORY)
    get_filename_component(base "${arg_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT IS_DIRECTORY "${base}")
      message(FATAL_ERROR "wpack_add_site(${target}): DIRECTORY \"${base}\" is not a folder")
    endif()
    _wpack_site_files(names "${base}" "${arg_EXCLUDE}")
  elseif(DEFINED arg_FILES)
    set(base "${CMAKE_CURRENT_SOURCE_DIR}")
    if(DEFINED arg_BASE_DIR)
      get_filename_component(base "${arg_BASE_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set(names "")
    foreach(file IN LISTS arg_FILES)
      get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${base}")
      file(RELATIVE_PATH name "${base}" "${path}")
      if(name MATCHES "^\\.\\./" OR name STREQUAL ".." OR IS_ABSOLUTE "${name}")
        message(FATAL_ERROR "wpack_add_site(${target}): \"${file}\" is not below the base folder ${base}")
      endif()
      list(APPEND names "${name}")
    endforeach()
    _wpack_drop_excluded(names "${base}" "${arg_EXCLUDE}")
  else()
    message(FATAL_ERROR "wpack_add_site(${target}): DIRECTORY or FILES is required")
  endif()

  set(${base_var} "${base}" PARENT_SCOPE)
  set(${names_var} "${names}" PARENT_SCOPE)
endfunction()

# The rule that runs wpack on <names> (relative to <base>) and the static
# library <target> of the generated file. Reads the arguments wpack_add_site
# parsed (arg_OUTPUT, arg_PREFIX, arg_LISTING).
function(_wpack_site_rule target base names)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/wpack_sites/${target}")
  set(c_file "${dir}/${arg_OUTPUT}")
  set(staged "${dir}/stage/${arg_OUTPUT}")
  set(stamp "${dir}/${target}.stamp")
  set(command_file "${dir}/${target}.cmd")
  file(MAKE_DIRECTORY "${dir}/stage")

  # The command file: every name quoted, the output and the listing as
  # absolute paths in the build tree.
  set(text "")
  set(depends "")
  set(separator "")
  foreach(name IN LISTS names)
    _wpack_quote(quoted "${name}" "file name" "'")
    string(APPEND text "${separator}${quoted}")
    set(separator ",\n")
    list(APPEND depends "${base}/${name}")
  endforeach()
  _wpack_quote(quoted "${staged}" "build folder" "'")
  string(APPEND text "\nTO ${quoted}\n")
  set(byproducts "${c_file}")
  if(arg_LISTING)
    get_filename_component(stem "${arg_OUTPUT}" NAME_WE)
    set(listing "${dir}/${stem}.wpl")
    _wpack_quote(quoted "${listing}" "build folder" "\"")
    string(APPEND text "PRINT(${quoted})\n")
    list(APPEND byproducts "${listing}")
  else()
    string(APPEND text "NOPRINT\n")
  endif()
  _wpack_write_if_different("${command_file}" "${text}")

  get_property(run_script GLOBAL PROPERTY WPACK_SITE_RUN_SCRIPT)
  set(run_args
    "-DWPACK=$<TARGET_FILE:wpack::wpack>"
    "-DWORK_DIR=${base}"
    "-DCOMMAND_FILE=${command_file}"
    "-DSTAGED=${staged}"
    "-DOUTPUT=${c_file}")
  # The stamp tells the build tool that the site is up to date; the C file
  # keeps its time stamp when its bytes are the same, so nothing recompiles.
  add_custom_command(
    OUTPUT "${stamp}"
    BYPRODUCTS ${byproducts}
    COMMAND "${CMAKE_COMMAND}" ${run_args} -P "${run_script}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${depends} "${command_file}" "${run_script}" wpack::wpack
    COMMENT "Packing web site ${target}"
    VERBATIM)

  if(DEFINED arg_PREFIX)
    # The generated file stays as wpack writes it; a wrapper renames the
    # table and its count and gives the arrays internal linkage. The
    # configuration header is included first (it needs an include guard),
    # so "static" reaches only the arrays that follow.
    set(wrapper "${dir}/${target}_${arg_PREFIX}.c")
    _wpack_write_if_different("${wrapper}"
"/* Made by wpack_add_site for ${target}; do not edit. */
#define FileTab ${arg_PREFIX}_FileTab
#define FileCnt ${arg_PREFIX}_FileCnt
#include <VT700_Config.h>
#define U8 static U8
#include \"${c_file}\"
")
    add_library(${target} STATIC "${wrapper}" "${c_file}" "${stamp}")
    set_source_files_properties("${c_file}" PROPERTIES HEADER_FILE_ONLY ON)
    # "const static U8" is valid C that GCC's -Wextra calls old-style.
    set_source_files_properties("${wrapper}" PROPERTIES
      COMPILE_OPTIONS "$<$<C_COMPILER_ID:GNU>:-Wno-old-style-declaration>")
  else()
    add_library(${target} STATIC "${c_file}" "${stamp}")
  endif()
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)

  # <target>_serve: builds the site and serves its C file as the device
  # will (wpack-serve; Ctrl-C ends it).
  if(TARGET wpack::serve)
    set(WPACK_SERVE_PORT 8080 CACHE STRING "Port of the <site>_serve targets (0: any free port)")
    add_custom_target(${target}_serve
      COMMAND $<TARGET_FILE:wpack::serve> --port ${WPACK_SERVE_PORT} "${c_file}"
      DEPENDS "${stamp}" wpack::serve
      COMMENT "Serving web site ${target}"
      USES_TERMINAL
      VERBATIM)
  endif()
endfunction()

# <target>_watch: wpack-serve --watch on the site's folder (DIRECTORY), or
# for FILES a target that fails with the reason.
function(_wpack_site_watch target base)
  if(NOT TARGET wpack::serve)
    return()
  endif()
  set(WPACK_SERVE_PORT 8080 CACHE STRING "Port of the <site>_serve targets (0: any free port)")
  if(DEFINED arg_DIRECTORY)
    add_custom_target(${target}_watch
      COMMAND $<TARGET_FILE:wpack::serve> --watch "${base}" --wpack $<TARGET_FILE:wpack::wpack>
              --port ${WPACK_SERVE_PORT}
      DEPENDS wpack::serve wpack::wpack
      COMMENT "Serving web site ${target} live from ${base}"
      USES_TERMINAL
      VERBATIM)
  else()
    add_custom_target(${target}_watch
      COMMAND "${CMAKE_COMMAND}" -E echo
              "${target}_watch needs a folder: wpack_add_site(${target} DIRECTORY <dir>) serves it live; a site of FILES has none"
      COMMAND "${CMAKE_COMMAND}" -E false
      VERBATIM)
  endif()
endfunction()

function(wpack_add_site target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LISTING" "DIRECTORY;BASE_DIR;OUTPUT;PREFIX" "FILES;EXCLUDE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wpack_add_site(${target}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET wpack::wpack)
    message(FATAL_ERROR "wpack_add_site(${target}): no wpack::wpack target; use find_package(wpack) or add wpack's source folder first")
  endif()
  if(NOT CMAKE_C_COMPILER_LOADED)
    message(FATAL_ERROR "wpack_add_site(${target}): the project must enable the C language")
  endif()
  if(DEFINED arg_DIRECTORY AND DEFINED arg_FILES)
    message(FATAL_ERROR "wpack_add_site(${target}): give DIRECTORY or FILES, not both")
  endif()
  if(DEFINED arg_DIRECTORY AND DEFINED arg_BASE_DIR)
    message(FATAL_ERROR "wpack_add_site(${target}): BASE_DIR goes with FILES; DIRECTORY is the base itself")
  endif()
  if(DEFINED arg_PREFIX AND NOT arg_PREFIX MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "wpack_add_site(${target}): PREFIX \"${arg_PREFIX}\" is not a C identifier")
  endif()
  if(NOT DEFINED arg_OUTPUT)
    set(arg_OUTPUT "${target}.c")
  endif()
  if(arg_OUTPUT MATCHES "[/\\\\]" OR NOT arg_OUTPUT MATCHES "\\.")
    message(FATAL_ERROR "wpack_add_site(${target}): OUTPUT \"${arg_OUTPUT}\" must be a plain file name with an extension")
  endif()

  _wpack_site_names(${target} base names)
  if(NOT names)
    message(FATAL_ERROR "wpack_add_site(${target}): no files in the site")
  endif()
  _wpack_site_rule(${target} "${base}" "${names}")
  _wpack_site_watch(${target} "${base}")
endfunction()
