# Cross-builds the game for Windows x64 with Debian's mingw-w64 compilers.
# The posix thread model gives std::thread and std::mutex; -static puts the
# C++ and threads runtimes inside each program, so a player needs no DLLs
# beside it. Libraries come from the mingw sysroot and from .deps/prefix-win
# (GLFW, raylib and GoogleTest built by scripts/bootstrap), never from the
# Linux system.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNSTAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNSTAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNSTAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNSTAR_MINGW_TRIPLE}-windres)

get_filename_component(VARNSTAR_WIN_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.deps/prefix-win" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/${VARNSTAR_MINGW_TRIPLE} ${VARNSTAR_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Already inside a root, so it is searched as it stands.
list(APPEND CMAKE_PREFIX_PATH ${VARNSTAR_WIN_PREFIX})

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here that must run during the build or under ctest run
# through Wine (its Z: drive is the Unix root, so build paths stay valid).
find_program(VARNSTAR_WINE wine)
if(VARNSTAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNSTAR_WINE})
endif()
