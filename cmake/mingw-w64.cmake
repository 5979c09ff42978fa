# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 GCC (posix threads, so std::thread works).
# The libraries built by tools/windows are found through LINDQUAY_WINDOWS_PREFIX (a CMake variable or the
# environment's), a list of install prefixes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

if(NOT LINDQUAY_WINDOWS_PREFIX AND DEFINED ENV{LINDQUAY_WINDOWS_PREFIX})
    set(LINDQUAY_WINDOWS_PREFIX "$ENV{LINDQUAY_WINDOWS_PREFIX}")
endif()
# try_compile projects see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LINDQUAY_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${LINDQUAY_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
