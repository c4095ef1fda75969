#!/usr/bin/env bash
# numra_version_header() in a project cross-built for Windows: numra.exe,
# built through add_subdirectory(), raises the header under the emulator
# on every build, and the program built sees the new number.
# Usage: cmake_helper_windows_test.sh SOURCE_DIR TOOLCHAIN_FILE EMULATOR
set -u
source_dir=$(cd "$1" && pwd)
toolchain=$2
emulator=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

src="$work/src" bin="$work/build"
cp -r "$source_dir/tests/consumer" "$src"
cmake -S "$src" -B "$bin" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNUMRA_SOURCE_DIR="$source_dir" \
  -DNUMRA_BUILD_TESTS=OFF >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
for expected in 1 2; do
  cmake --build "$bin" >>"$work/log" 2>&1 || { echo "FAIL: build"; cat "$work/log"; }
  check "build $expected" "$("$emulator" "$bin/app.exe" | tr -d '\r')" "0.0.$expected"
done
check "eight CRLF lines" "$(grep -c $'\r$' "$src/version.h")" 8
cmake --build "$bin" --target other >>"$work/log" 2>&1
check "another target leaves the number" "$(grep -c $'VERSION_BUILD.2\r$' "$src/version.h")" 1
summary
