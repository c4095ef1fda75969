#!/usr/bin/env bash
# A cross build whose .deb architecture cannot be learnt stops at
# configure, saying how to give it, rather than name the builder's; one
# given NUMRA_DEB_ARCHITECTURE packages for that.
# Usage: deb_architecture_test.sh SOURCE_DIR TOOLCHAIN_FILE
set -u
source_dir=$(cd "$1" && pwd)
toolchain=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

configure() {  # build directory, then cmake arguments
  cmake -S "$source_dir" -B "$work/$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNUMRA_BUILD_TESTS=OFF \
    -DNUMRA_DPKG_ARCHITECTURE=/bin/false "${@:2}" >"$work/$1.log" 2>&1
  echo $?
}
check "configure without an architecture fails" "$(configure unknown)" 1
check "and says how to give one" "$(grep -c "^  NUMRA_DEB_ARCHITECTURE (amd64, i386" "$work/unknown.log")" 1
check "configure with one" "$(configure given -DNUMRA_DEB_ARCHITECTURE=mips64el)" 0
check "the package's architecture" \
  "$(grep -c '^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "mips64el")$' "$work/given/CPackConfig.cmake")" 1
summary
