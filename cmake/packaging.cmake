# Install rules, the CMake package and the CPack packages: a .deb on Linux,
# a zip from the MinGW build on Windows.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(WPACK_CMAKE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/wpack)
set(WPACK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/wpack)

install(TARGETS wpack EXPORT wpack-targets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS wpack_host_config EXPORT wpack-targets)
install(FILES cmake/host/VT700_Config.h DESTINATION ${CMAKE_INSTALL_DATADIR}/wpack/host)
install(EXPORT wpack-targets NAMESPACE wpack:: DESTINATION ${WPACK_CMAKE_DIR})
configure_file(cmake/wpack-config.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/wpack-config.cmake COPYONLY)
# The package holds a program for the build machine, usable by any target's
# build whatever its pointer size.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/wpack-config-version.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/wpack-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/wpack-config-version.cmake
  cmake/WpackAddSite.cmake cmake/wpack_site_run.cmake cmake/wpack_site_check.cmake
  cmake/wpack_site_serve.cmake
  DESTINATION ${WPACK_CMAKE_DIR})

if(NOT WIN32)
  install(FILES doc/wpack.bash RENAME wpack
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES doc/wpack-serve.bash RENAME wpack-serve
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# The copyright notice lives in WPACK_COPYRIGHT_TEXT; LICENSE and the
# package's copyright file must say the same.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _wpack_license)
string(REPLACE "(C)" "" _wpack_holder "${WPACK_COPYRIGHT_TEXT}")
string(STRIP "${_wpack_holder}" _wpack_holder)
if(NOT _wpack_license MATCHES "Copyright \\(C\\) ${_wpack_holder}\n")
  message(FATAL_ERROR "LICENSE does not carry the notice ${WPACK_COPYRIGHT_TEXT}")
endif()

find_program(WPACK_GZIP gzip)
find_program(WPACK_MANDOC mandoc)
if(WIN32)
  install(FILES README.md LICENSE DESTINATION .)
  # The man pages as plain text for readers without man.
  foreach(page wpack wpack-serve)
    if(WPACK_MANDOC)
      add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${page}.txt
        COMMAND ${CMAKE_COMMAND} -DMANDOC=${WPACK_MANDOC} -DPAGE=${PROJECT_SOURCE_DIR}/doc/${page}.1
                -DTEXT=${CMAKE_CURRENT_BINARY_DIR}/${page}.txt -P ${PROJECT_SOURCE_DIR}/cmake/man_to_text.cmake
        DEPENDS doc/${page}.1 cmake/man_to_text.cmake VERBATIM)
      add_custom_target(${page}_man_text ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${page}.txt)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page}.txt DESTINATION .)
    else()
      install(FILES doc/${page}.1 DESTINATION .)
    endif()
  endforeach()
else()
  install(FILES README.md DESTINATION ${WPACK_DOC_DIR})
  if(WPACK_GZIP)
    # Debian wants the man page and the changelog compressed, reproducibly.
    set(_wpack_debian_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian)
    configure_file(cmake/debian/changelog.in ${_wpack_debian_changelog} @ONLY)
    add_custom_command(OUTPUT wpack.1.gz wpack-serve.1.gz changelog.Debian.gz
      COMMAND ${WPACK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/wpack.1 > wpack.1.gz
      COMMAND ${WPACK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/wpack-serve.1 > wpack-serve.1.gz
      COMMAND ${WPACK_GZIP} -9nc ${_wpack_debian_changelog} > changelog.Debian.gz
      DEPENDS doc/wpack.1 doc/wpack-serve.1 ${_wpack_debian_changelog} VERBATIM)
    add_custom_target(wpack_compressed_docs ALL
      DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/wpack.1.gz ${CMAKE_CURRENT_BINARY_DIR}/wpack-serve.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/wpack.1.gz ${CMAKE_CURRENT_BINARY_DIR}/wpack-serve.1.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${WPACK_DOC_DIR})
  else()
    install(FILES doc/wpack.1 doc/wpack-serve.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  # Debian's copyright file carries LICENSE's terms as an indented block.
  string(REGEX REPLACE "^.*Copyright [^\n]*\n\n" "" _body "${_wpack_license}")
  string(REGEX REPLACE "\n+$" "" _body "${_body}")
  string(REPLACE "\n\n" "\n.\n" _body "${_body}")
  string(REPLACE "\n" "\n " WPACK_LICENSE_BODY " ${_body}")
  configure_file(cmake/debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${WPACK_DOC_DIR})
endif()

set(CPACK_PACKAGE_NAME wpack)
set(CPACK_PACKAGE_VENDOR "The wpack authors")
set(CPACK_PACKAGE_CONTACT "The wpack authors <wpack@wpack.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert web files into one C source file for an embedded HTTP server")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"wpack turns the files of a web site into one C source file: every file a
 constant byte array and a table FileTab of web names, addresses and sizes.
 It ships a CMake package with wpack_add_site(), which builds a site into a
 static library of a firmware build, and wpack-serve, which serves a
 generated file over HTTP as the device will.")
endif()
include(CPack)
