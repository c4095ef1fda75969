# Cross-builds numra for 32-bit x86 Linux with Debian's g++-i686-linux-gnu;
# the tests run under qemu-i386-static (qemu-user-static).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(NUMRA_CROSS_TRIPLET i686-linux-gnu)
set(NUMRA_CROSS_QEMU i386)
set(NUMRA_CROSS_STATIC_PIE ON)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-cross.cmake)
