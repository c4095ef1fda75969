#!/usr/bin/env bash
# A Meson or a GNU make project that raises its header the README's way:
# the number rises once per build, also under -j16, every program sees it,
# the one beside the header too, and clean keeps the header.
# Usage: client_build_test.sh meson|make NUMRA
set -u
kind=$1
numra=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
command -v "$kind" >/dev/null || { echo "skipped: $kind is not installed"; exit 77; }
if [[ $kind == meson ]]; then
  command -v ninja >/dev/null || { echo "skipped: ninja is not installed"; exit 77; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

# numra is found on the PATH, as an installed one would be.
mkdir "$work/bin"
ln -s "$numra" "$work/bin/numra"
export PATH="$work/bin:$PATH"
src="$work/src"
cp -r "$(dirname "$0")/${kind}_client" "$src"
if [[ $kind == meson ]]; then
  header="$src/version.numra.h" programs=("$work/build/beside" "$work/build/angle")
  meson setup "$work/build" "$src" >"$work/log" 2>&1 || { echo "FAIL: meson setup"; cat "$work/log"; exit 1; }
  build() { ninja -C "$work/build" "$@"; }
else
  header="$src/version.h" programs=("$src/beside" "$src/sub/angle")
  build() { make -C "$src" "$@"; }
fi

for expected in 1 2 3 clean 4; do
  if [[ $expected == clean ]]; then
    build clean >>"$work/log" 2>&1
    check "$kind: clean keeps the header" "$(grep -c 'VERSION_BUILD.3$' "$header")" 1
    continue
  fi
  build -j16 >>"$work/log" 2>&1 || { echo "FAIL: $kind build $expected"; cat "$work/log"; }
  check "$kind build $expected: raised once" "$(grep -c "VERSION_BUILD.$expected\$" "$header")" 1
  check "$kind build $expected: the programs" "$("${programs[0]}") $("${programs[1]}")" "0.0.$expected 0.0.$expected"
done
summary
