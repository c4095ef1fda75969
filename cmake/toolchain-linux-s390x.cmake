# Cross-builds numra for big-endian 64-bit s390x Linux with Debian's
# g++-s390x-linux-gnu; the tests run under qemu-s390x-static
# (qemu-user-static).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(NUMRA_CROSS_TRIPLET s390x-linux-gnu)
set(NUMRA_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-cross.cmake)
