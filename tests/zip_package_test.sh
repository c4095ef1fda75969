#!/usr/bin/env bash
# cpack -G ZIP in a Windows build gives numra-<version>-win64.zip holding
# numra.exe, the CMake package, the README with the man page (also as text),
# the guides, numra's licence and the notices
# of what numra.exe is linked with, and the numra.exe in it runs.
# Usage: zip_package_test.sh BUILD_DIR VERSION EMULATOR
set -u
build_dir=$(cd "$1" && pwd)
version=$2
emulator=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

(cd "$build_dir" && cpack -G ZIP -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
top="numra-$version-win64"
zip="$work/$top.zip"
check "package file" "$([[ -f $zip ]] && echo yes)" yes
contents=$(cmake -E tar tf "$zip")
for file in bin/numra.exe lib/cmake/numra/numraConfig.cmake lib/cmake/numra/numraConfigVersion.cmake \
  lib/cmake/numra/numraTargets.cmake lib/cmake/numra/numraVersionHeader.cmake README.md copyright.txt \
  windows-notices.txt doc/build-systems.md doc/design.md doc/developing.md doc/windows.md \
  doc/numra.1 doc/numra.txt doc/changelog doc/copyright; do
  check "$file in the zip" "$(grep -cx "$top/$file" <<<"$contents")" 1
done
check "nothing for POSIX systems" "$(grep -c "share/man\|bash-completion\|lintian" <<<"$contents")" 0
(cd "$work" && cmake -E tar xf "$zip")
check "numra's licence" "$(grep -c "^License: MIT" "$work/$top/copyright.txt")" 1
check "the notice of winpthreads" "$(grep -c "mingw-w64 project" "$work/$top/windows-notices.txt")" 2
check "the man page as text" "$(grep -c -x 'SYNOPSIS' "$work/$top/doc/numra.txt")" 1
check "numra.exe runs" "$("$emulator" "$work/$top/bin/numra.exe" --version | tr -d '\r')" "numra $version"
summary
