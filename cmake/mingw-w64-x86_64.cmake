# Cross-builds wpack.exe for 64-bit Windows with the MinGW-w64 tools:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DWPACK_BUILD_TESTS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WPACK_MINGW_PREFIX x86_64-w64-mingw32)

# The compilers of the "posix" thread model give std::mutex and std::thread,
# which the "win32" model of older releases lacks; take them where installed.
find_program(WPACK_MINGW_CC NAMES ${WPACK_MINGW_PREFIX}-gcc-posix ${WPACK_MINGW_PREFIX}-gcc)
find_program(WPACK_MINGW_CXX NAMES ${WPACK_MINGW_PREFIX}-g++-posix ${WPACK_MINGW_PREFIX}-g++)
find_program(WPACK_MINGW_RC NAMES ${WPACK_MINGW_PREFIX}-windres)
foreach(tool WPACK_MINGW_CC WPACK_MINGW_CXX WPACK_MINGW_RC)
  if(NOT ${tool})
    message(FATAL_ERROR "${WPACK_MINGW_PREFIX} cross tools not found (Debian: g++-mingw-w64-x86-64)")
  endif()
endforeach()
set(CMAKE_C_COMPILER ${WPACK_MINGW_CC})
set(CMAKE_CXX_COMPILER ${WPACK_MINGW_CXX})
set(CMAKE_RC_COMPILER ${WPACK_MINGW_RC})

# Libraries and headers come from the target's tree only; programs run here.
set(CMAKE_FIND_ROOT_PATH /usr/${WPACK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
