# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
# The -posix compilers: GoogleTest needs std::mutex and std::thread, which the -win32 thread model
# of GCC 12 lacks. Everything is linked statically, so roadtrk.exe needs no MinGW DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Besides MinGW's own, the prefix of the libraries tools/build_windows_libs.sh builds for
# roadtrk-export (PROJ, libtiff, libxml2, SQLite, RapidJSON's headers).
if(NOT DEFINED ROADTRK_WINDOWS_LIBS)
  get_filename_component(ROADTRK_WINDOWS_LIBS ${CMAKE_CURRENT_LIST_DIR}/../build/windows-libs
                         ABSOLUTE)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROADTRK_WINDOWS_LIBS)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ROADTRK_WINDOWS_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Debian's zlib for MinGW has an import library beside the static one: the static one, so that no
# zlib1.dll is needed (FindZLIB, here and in the libraries' own builds).
set(ZLIB_USE_STATIC_LIBS ON)

# Programs built here run on Linux under Wine (CTest prefixes each test command with it). A
# configure call may give its own, e.g. with an environment: "/usr/bin/env;WINEDEBUG=-all;wine".
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
