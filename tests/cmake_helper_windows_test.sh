#!/usr/bin/env bash
# numra_version_header() in a project cross-built for Windows: numra.exe,
# from this build's package or built through add_subdirectory(), raises the
# header under the emulator on every build, and the program built sees the
# new number.
# Usage: cmake_helper_windows_test.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE EMULATOR
set -u
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
toolchain=$3
emulator=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null || exit 1
consume() {  # name [extra cmake arguments]
  local name=$1
  shift
  local src="$work/$name/src" bin="$work/$name/build"
  mkdir -p "$work/$name"
  cp -r "$source_dir/tests/consumer" "$src"
  cmake -S "$src" -B "$bin" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@" >"$work/$name.log" 2>&1 ||
    { echo "FAIL: configure $name"; cat "$work/$name.log"; failures=$((failures + 1)); return; }
  local expected
  for expected in 1 2; do
    cmake --build "$bin" >>"$work/$name.log" 2>&1 || { echo "FAIL: build $name"; cat "$work/$name.log"; }
    check "$name build $expected" "$("$emulator" "$bin/app.exe" | tr -d '\r')" "0.0.$expected"
  done
  check "$name: eight CRLF lines" "$(grep -c $'\r$' "$src/include/version.h")" 8
  cmake --build "$bin" --target other >>"$work/$name.log" 2>&1
  check "$name: another target leaves the number" "$(grep -c $'VERSION_BUILD.2\r$' "$src/include/version.h")" 1
}

# The toolchain finds packages only below its root; the consumer's
# find_package() looks outside it, as the README's does.
consume package -DCMAKE_PREFIX_PATH="$work/prefix"
consume subdirectory -DNUMRA_SOURCE_DIR="$source_dir" -DNUMRA_BUILD_TESTS=OFF
summary
