# The common part of the toolchains that cross-build numra for another Linux
# machine with Debian's g++-<triplet>; the including file sets
# NUMRA_CROSS_TRIPLET, NUMRA_CROSS_QEMU (qemu-user's name for the machine)
# and CMAKE_SYSTEM_PROCESSOR. The tests run under qemu-user, or natively
# where the kernel runs the machine's binaries.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${NUMRA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${NUMRA_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${NUMRA_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable, the tests too, is static, so that qemu-user needs no
# copy of the machine's shared libraries; a static PIE where the including
# file sets NUMRA_CROSS_STATIC_PIE (the machine's C library has one), as the
# hardened release build of numra is.
if(NUMRA_CROSS_STATIC_PIE)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-pie")
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

find_program(NUMRA_QEMU qemu-${NUMRA_CROSS_QEMU}-static REQUIRED)
# qemu-user, or the program itself where NUMRA_CROSS_NATIVE=1 is in the
# environment (the test presets <machine>-native).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/cross-run.sh ${NUMRA_QEMU})
