#!/usr/bin/env bash
# numra.exe under wine and a native numra on one directory of this machine:
# parallel runs of both keep every increment, a run from either side never
# takes the other's lock file for a stale one of its own, and what only
# wine can show of numra.exe on a POSIX file system: --show in a directory
# that cannot be written, and output to a console.
# Usage: wine_posix_test.sh NUMRA_EXE EMULATOR NATIVE_NUMRA
# Exits 77 (skipped), saying why, where the native numra or a tool is missing.
set -u
exe=$1
emulator=$2
native=$3
if [[ ! -x $native ]]; then
  echo "skipped: no native numra at $native (build the test preset first, or set NUMRA_POSIX_NUMRA)"
  exit 77
fi
work=$(mktemp -d)
mounted=""
trap '[[ -n $mounted ]] && umount "$mounted"; rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"
wine_numra() { "$emulator" "$exe" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# Both sides at once, on one header: 4 wine loops of 4 runs, 4 native loops
# of 50. Each side waits for the other's lock, so the number counts them all.
mkdir "$work/shared"
cd "$work/shared" || exit 1
printf '#define VERSION_MAJOR 1\n#define VERSION_MINOR 4\n#define VERSION_BUILD 0\n' >version.h
for _ in 1 2 3 4; do
  (for _ in 1 2 3 4; do wine_numra -q version.h -incbuild || echo failed >>"$work/failures"; done) &
  (for _ in $(seq 50); do "$native" -q version.h -incbuild || echo failed >>"$work/failures"; done) &
done
wait
check "runs that failed" "$(cat "$work/failures" 2>/dev/null | wc -l)" 0
check "the number after 16 runs from wine and 200 native ones" "$("$native" --show version.h)" 1.4.216
# The lock file that numra.exe keeps is not in the native runs' way, and
# no temporary file is left.
check "files left" "$(ls -A | tr '\n' ' ')" ".numra.lock version.h "
check "a native run beside the lock file" "$("$native" version.h -incminor | tail -1)" "Version: 1.5-216"

# --show where nothing can be written and no lock file exists yet.
mkdir -p "$work/readonly"
printf '#define VERSION_MAJOR 1\n#define VERSION_MINOR 4\n#define VERSION_BUILD 27\n' >"$work/readonly/version.h"
if [[ $(id -u) -ne 0 ]]; then
  chmod 555 "$work/readonly"
elif mount --bind "$work/readonly" "$work/readonly" 2>/dev/null && mount -o remount,bind,ro "$work/readonly"; then
  mounted=$work/readonly
else
  echo "skipped --show where nothing can be written: root cannot make a read-only bind mount here"
fi
if [[ -n $mounted || $(id -u) -ne 0 ]]; then
  cd "$work/readonly" || exit 1
  check "--show where nothing can be written" "$(wine_numra --show version.h 2>&1)" 1.4.27
  check "a raise there" "$(wine_numra -q version.h -incbuild >/dev/null 2>&1; echo $?)" 1
  check "nothing made there" "$(ls -A | tr '\n' ' ')" "version.h "
  cd "$work" || exit 1
  [[ -n $mounted ]] && umount "$mounted" && mounted=""
  chmod 755 "$work/readonly"
fi

# The console's code page is the console's: numra.exe never sets it, and
# writes to a console in UTF-16, so a name that the code page cannot show
# still shows as it is. script gives wine a terminal, and so a console.
check "numra.exe leaves the code page alone" "$(grep -ac SetConsoleOutputCP "$exe")" 0
if command -v script >/dev/null; then
  mkdir "$work/console"
  cd "$work/console" || exit 1
  name=$'versi\xc3\xb3n-\xe2\x82\xac.h'
  shown=$(script -qec "'$emulator' '$exe' '$name' -incbuild" /dev/null </dev/null |
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r ')
  check "a non-ASCII name on the console" "$(grep -c "^Openfile\"$name\"failed\.$" <<<"$shown")" 1
  check "and its header" "$("$native" --show "$name")" 0.0.1
else
  echo "skipped the console: script is not installed"
fi
summary
