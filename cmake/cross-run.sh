#!/bin/sh
# Runs a program cross-built for another Linux machine for CMake and CTest:
# under the emulator named first, or, with NUMRA_CROSS_NATIVE=1, directly,
# on a kernel that runs that machine's binaries itself (an x86-64 one with
# IA32 emulation runs i686's). The two take different paths: qemu-user
# has no timer_create, the kernel has.
# Usage: cross-run.sh EMULATOR PROGRAM [ARGUMENT...]
emulator=$1
shift
if [ "${NUMRA_CROSS_NATIVE:-}" = 1 ]; then
  exec "$@"
fi
exec "$emulator" "$@"
