#!/bin/sh
# Runs a cross-built Windows program under wine for CMake and CTest.
# The wine prefix is $WINEPREFIX, or one beside the program in the build
# tree; its first start is done once, without a display, before any
# program runs in it.
set -eu
: "${WINEPREFIX:=$(cd "$(dirname "$1")" && pwd)/wineprefix}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
if [ ! -e "$WINEPREFIX/.numra-ready" ]; then
  # Parallel tests start together: one of them initialises the prefix.
  flock "$WINEPREFIX/.numra-init" sh -c '
    if [ ! -e "$WINEPREFIX/.numra-ready" ]; then
      # Bounded, and without the Mono and Gecko installers that would ask.
      timeout 300 wineboot --init </dev/null >/dev/null 2>&1 && wineserver --wait
      touch "$WINEPREFIX/.numra-ready"
    fi'
fi
program=$1
shift
# A Unix path handed to a Windows program is reached through drive Z:.
for argument; do
  case $argument in
    --numra=/*) argument="--numra=Z:${argument#--numra=}" ;;
  esac
  set -- "$@" "$argument"
  shift
done
# One GoogleTest test, as CTest runs it, must print its own result, and
# the list of a program's tests, as CMake reads it, must name a suite:
# where wine cannot start a program it may still exit 0, and the test
# would pass, or the program's tests vanish, without its having run.
expected=
for argument; do
  case $argument in
    --gtest_filter=*) expected='^\[ +(OK|SKIPPED) \]' ;;
    --gtest_list_tests) expected='^[A-Za-z_][A-Za-z0-9_]*\.' ;;
  esac
done
[ -n "$expected" ] || exec wine "$program" "$@"
output=$(mktemp)
trap 'rm -f "$output" "$output.status"' EXIT
{
  status=0
  wine "$program" "$@" || status=$?
  echo "$status" >"$output.status"
} | tee "$output"
status=$(cat "$output.status")
if [ "$status" -eq 0 ] && ! grep -Eq "$expected" "$output"; then
  echo "wine-run.sh: $program exited 0 without printing what a test program prints: it did not run" >&2
  exit 1
fi
exit "$status"
