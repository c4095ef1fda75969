# Cross-builds numra.exe for 64-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix); the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NUMRA_MINGW_TRIPLET x86_64-w64-mingw32)

# The posix threads variant: the tests use std::thread.
set(CMAKE_C_COMPILER ${NUMRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NUMRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NUMRA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NUMRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable, the tests too, carries its own C++ runtime, so that wine
# needs no MinGW DLLs on its path and numra.exe runs on any Windows alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
