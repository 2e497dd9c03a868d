# wpack_add_site(): builds a web site into a static library through wpack.
#
#   wpack_add_site(<target>
#                  DIRECTORY <dir> | FILES <file>... [BASE_DIR <dir>]
#                  [EXCLUDE <glob>...] [OUTPUT <name>] [PREFIX <name>]
#                  [LISTING]
#                  [NO_CHECK | [ALLOW_EXTERNAL] [DYNAMIC <glob>...]
#                              [MAX_SIZE <bytes>[K|M]]])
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
# After packing, wpack-serve --check follows every page's references in the
# generated file; a page that asks for a file the table lacks, a script whose
# integrity the served bytes break, a load from outside the device or a site
# over MAX_SIZE fails the build, and every build after it until mended.
# DYNAMIC names what the device's own program answers (--dynamic), and
# ALLOW_EXTERNAL accepts loads from outside (--allow-external); MAX_SIZE is
# the budget of the table's bytes (--max-bytes; K is 1024, M 1024 * 1024).
# NO_CHECK packs without the check.
#
# Each site also gets the target <target>_serve, which packs the site (the
# check is not needed to look at it) and runs wpack-serve on its C file
# (port: the cache variable WPACK_SERVE_PORT, default 8080), and
# <target>_watch, which serves the site's folder live (wpack-serve --watch:
# packed again on each change, the live page at /__wpack/live) on the same
# port. EXCLUDE and PREFIX do not reach <target>_watch, which packs the whole
# folder as wpack does; a site of FILES has no one folder to watch, and its
# <target>_watch says so.
#
# Everything wpack writes stays below the current binary folder, in
# wpack_sites/<target>/. The generated file includes <VT700_Config.h>: give
# the library the include folder of the target's header, or link
# wpack::host_config for the host stand-in.

if(COMMAND wpack_add_site)
  return()
endif()

# The helper scripts live beside this file; a function cannot see the folder
# of the file that defined it under CMake 3.16, so keep it in a property.
set_property(GLOBAL PROPERTY WPACK_SITE_SCRIPT_DIR "${CMAKE_CURRENT_LIST_DIR}")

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

# Sets <out_var> to where the user called wpack_add_site(<target>):
# "FILE:LINE", or "FILE" when no one call in it names <target>. The build's
# messages name it rather than the module's scripts. A function sees only
# the caller's file, not the line, so the call is looked up in the file's
# text: a line that begins with wpack_add_site( and <target>.
function(_wpack_call_site out_var target)
  set(file "${CMAKE_CURRENT_LIST_FILE}")
  set(${out_var} "${file}" PARENT_SCOPE)
  file(READ "${file}" text)
  # A target name holds letters, digits and _ . + - alone.
  string(REPLACE "." "\\." name "${target}")
  string(REPLACE "+" "\\+" name "${name}")
  set(call "(^|\n)[ \t]*[wW][pP][aA][cC][kK]_[aA][dD][dD]_[sS][iI][tT][eE][ \t]*\\([ \t\r\n]*\"?${name}\"?[ \t\r\n)]")
  string(REGEX MATCHALL "${call}" calls "${text}")
  list(LENGTH calls count)
  if(NOT count EQUAL 1)
    return()
  endif()
  string(FIND "${text}" "${calls}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(REGEX REPLACE "[^\n]" "" line_ends "${before}")
  string(LENGTH "${line_ends}" line)
  if(calls MATCHES "^\n")
    math(EXPR line "${line} + 2")
  else()
    math(EXPR line "${line} + 1")
  endif()
  set(${out_var} "${file}:${line}" PARENT_SCOPE)
endfunction()

# Sets <out_var> to the options of wpack-serve --check, one a line, from the
# arguments wpack_add_site parsed (arg_ALLOW_EXTERNAL, arg_DYNAMIC,
# arg_MAX_SIZE).
function(_wpack_check_options out_var target)
  set(options "")
  if(arg_ALLOW_EXTERNAL)
    string(APPEND options "--allow-external\n")
  endif()
  foreach(glob IN LISTS arg_DYNAMIC)
    if(glob STREQUAL "" OR glob MATCHES "[\n\r]")
      message(FATAL_ERROR "wpack_add_site(${target}): DYNAMIC \"${glob}\" is no glob of web names")
    endif()
    string(APPEND options "--dynamic\n${glob}\n")
  endforeach()
  if(DEFINED arg_MAX_SIZE)
    # Up to 12 digits, so that the bytes fit in 64 bits after M.
    if(NOT arg_MAX_SIZE MATCHES "^0*([1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?)([KM]?)$")
      message(FATAL_ERROR "wpack_add_site(${target}): MAX_SIZE \"${arg_MAX_SIZE}\" is not a size in bytes "
        "(a whole number above 0, K for 1024 or M for 1024 * 1024 after it: 512K)")
    endif()
    set(bytes "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 STREQUAL "K")
      math(EXPR bytes "${bytes} * 1024")
    elseif(CMAKE_MATCH_2 STREQUAL "M")
      math(EXPR bytes "${bytes} * 1048576")
    endif()
    string(APPEND options "--max-bytes\n${bytes}\n")
  endif()
  set(${out_var} "${options}" PARENT_SCOPE)
endfunction()

# The rules that run wpack on <names> (relative to <base>) and the check on
# its output, and the static library <target> of the generated file. Reads
# the arguments wpack_add_site parsed (arg_OUTPUT, arg_PREFIX, arg_LISTING,
# arg_NO_CHECK and the check's).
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

  # Where the user's call is, read by the scripts only when they fail: not
  # a dependency, so a line added above the call repacks nothing.
  _wpack_call_site(call_site ${target})
  set(call_file "${dir}/${target}.call")
  _wpack_write_if_different("${call_file}" "${call_site}")

  # Each script writes its stamp only when its step succeeded, and shows
  # why it did not; "compare_files" of a stamp with itself then fails the
  # step without another word when the stamp is missing (a script that
  # ends with FATAL_ERROR would name itself and its line).
  get_property(script_dir GLOBAL PROPERTY WPACK_SITE_SCRIPT_DIR)
  set(run_script "${script_dir}/wpack_site_run.cmake")
  # The C file keeps its time stamp when its bytes are the same, so
  # nothing recompiles; the stamp tells the build tool the pack is done.
  add_custom_command(
    OUTPUT "${stamp}"
    BYPRODUCTS ${byproducts}
    COMMAND "${CMAKE_COMMAND}"
      "-DWPACK=$<TARGET_FILE:wpack::wpack>"
      "-DWORK_DIR=${base}"
      "-DCOMMAND_FILE=${command_file}"
      "-DSTAGED=${staged}"
      "-DOUTPUT=${c_file}"
      "-DSTAMP=${stamp}"
      "-DSITE=${target}"
      "-DCALL_FILE=${call_file}"
      -P "${run_script}"
    COMMAND "${CMAKE_COMMAND}" -E compare_files "${stamp}" "${stamp}"
    DEPENDS ${depends} "${command_file}" "${run_script}" wpack::wpack
    COMMENT "Packing web site ${target}"
    VERBATIM)

  # The check has a stamp of its own, made only when it passes, and the
  # library depends on it: the C file is not replaced when a failed check
  # leaves its bytes as they were, so a failure holds until it is mended.
  set(built "${stamp}")
  if(NOT arg_NO_CHECK)
    if(NOT TARGET wpack::serve)
      message(FATAL_ERROR "wpack_add_site(${target}): the check of the site needs wpack-serve "
        "(wpack::serve), which this wpack lacks; give NO_CHECK to build without it")
    endif()
    set(check_script "${script_dir}/wpack_site_check.cmake")
    set(check_stamp "${dir}/${target}.checked")
    set(check_file "${dir}/${target}.check")
    set(report "${dir}/${target}.check.txt")
    _wpack_check_options(options ${target})
    # In a file the check depends on: Make does not run a command again
    # when only its arguments change.
    _wpack_write_if_different("${check_file}" "${options}")
    add_custom_command(
      OUTPUT "${check_stamp}"
      BYPRODUCTS "${report}"
      COMMAND "${CMAKE_COMMAND}"
        "-DSERVE=$<TARGET_FILE:wpack::serve>"
        "-DOPTIONS_FILE=${check_file}"
        "-DC_FILE=${c_file}"
        "-DREPORT=${report}"
        "-DBASE=${base}"
        "-DSTAMP=${check_stamp}"
        "-DSITE=${target}"
        "-DCALL_FILE=${call_file}"
        -P "${check_script}"
      COMMAND "${CMAKE_COMMAND}" -E compare_files "${check_stamp}" "${check_stamp}"
      DEPENDS "${stamp}" "${check_file}" "${check_script}" wpack::serve
      COMMENT "Checking web site ${target}"
      VERBATIM)
    set(built "${check_stamp}")
  endif()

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
    add_library(${target} STATIC "${wrapper}" "${c_file}" "${built}")
    set_source_files_properties("${c_file}" PROPERTIES HEADER_FILE_ONLY ON)
    # "const static U8" is valid C that GCC's -Wextra calls old-style.
    set_source_files_properties("${wrapper}" PROPERTIES
      COMPILE_OPTIONS "$<$<C_COMPILER_ID:GNU>:-Wno-old-style-declaration>")
  else()
    add_library(${target} STATIC "${c_file}" "${built}")
  endif()
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)

  # <target>_serve: packs the site and serves its C file as the device
  # will (wpack-serve; Ctrl-C ends it). It does not wait for the check, so
  # a page the check finds wanting can be looked at.
  if(TARGET wpack::serve)
    set(WPACK_SERVE_PORT 8080 CACHE STRING "Port of the <site>_serve targets (0: any free port)")
    set(serve_script "${script_dir}/wpack_site_serve.cmake")
    add_custom_target(${target}_serve
      COMMAND "${CMAKE_COMMAND}"
        "-DSERVE=$<TARGET_FILE:wpack::serve>"
        "-DPORT=${WPACK_SERVE_PORT}"
        "-DC_FILE=${c_file}"
        "-DSTAMP=${dir}/${target}.served"
        "-DSITE=${target}"
        "-DCALL_FILE=${call_file}"
        -P "${serve_script}"
      COMMAND "${CMAKE_COMMAND}" -E compare_files "${dir}/${target}.served" "${dir}/${target}.served"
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
    get_property(script_dir GLOBAL PROPERTY WPACK_SITE_SCRIPT_DIR)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/wpack_sites/${target}")
    add_custom_target(${target}_watch
      COMMAND "${CMAKE_COMMAND}"
        "-DSERVE=$<TARGET_FILE:wpack::serve>"
        "-DWATCH=${base}"
        "-DWPACK=$<TARGET_FILE:wpack::wpack>"
        "-DPORT=${WPACK_SERVE_PORT}"
        "-DSTAMP=${dir}/${target}.watched"
        "-DSITE=${target}"
        "-DCALL_FILE=${dir}/${target}.call"
        -P "${script_dir}/wpack_site_serve.cmake"
      COMMAND "${CMAKE_COMMAND}" -E compare_files "${dir}/${target}.watched" "${dir}/${target}.watched"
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
  cmake_parse_arguments(PARSE_ARGV 1 arg "LISTING;NO_CHECK;ALLOW_EXTERNAL"
    "DIRECTORY;BASE_DIR;OUTPUT;PREFIX;MAX_SIZE" "FILES;EXCLUDE;DYNAMIC")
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
  if(arg_NO_CHECK AND (arg_ALLOW_EXTERNAL OR DEFINED arg_DYNAMIC OR DEFINED arg_MAX_SIZE))
    message(FATAL_ERROR "wpack_add_site(${target}): NO_CHECK leaves the check out; "
      "ALLOW_EXTERNAL, DYNAMIC and MAX_SIZE are options of the check")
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
