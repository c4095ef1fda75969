#!/usr/bin/env bash
# Runs a test with /proc hidden, as in a chroot that has none, so that
# /dev/fd (a link into /proc) is missing too: a tmpfs over /proc in a mount
# namespace of the test's own, which no other process sees.
# Usage: without_proc.sh COMMAND [ARGUMENT...]
set -u
[[ $(id -u) -eq 0 ]] || { echo "skipped: hiding /proc takes root (unshare -m and a mount)"; exit 77; }
command -v unshare >/dev/null || { echo "skipped: unshare (util-linux) is not installed"; exit 77; }
unshare -m --propagation private mount -t tmpfs numra-no-proc /proc 2>/dev/null ||
  { echo "skipped: no tmpfs can be mounted over /proc in a new mount namespace here"; exit 77; }
# shellcheck disable=SC2016
unshare -m --propagation private bash -c '
  mount -t tmpfs -o size=64k numra-no-proc /proc || exit 1
  if [[ -e /dev/fd/0 ]]; then echo "FAIL: /dev/fd is still there"; exit 1; fi
  exec "$@"' without_proc "$@"
