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
exec wine "$program" "$@"
