#!/usr/bin/env bash
# numra built for another machine, run under its emulator.
#   basic:        a header is created, raised, raised by exactly 16 by 16
#                 parallel runs, and a CRLF header is read and rewritten.
#   lock-held:    a run that finds the header's directory locked by another
#                 process for longer than it waits gives up, says so on
#                 stderr and leaves the header as it was (natively, on
#                 32-bit Linux, a timer set with the wrong layout never
#                 fired and the run waited for as long as the lock was held).
#   large-inode:  a header and directory whose inode numbers do not fit in
#                 32 bits are read and raised. overlayfs with xino=on gives
#                 them to files of its lower layer, kept here on the build's
#                 disk under an upper layer on tmpfs. Both mounts are made in
#                 a mount namespace of the test's own, are unmounted on any
#                 exit and end with the namespace in any case; nothing of the
#                 host is mounted into the tree.
# A mode that cannot be tested here exits 77 and says why.
# Usage: emulated_smoke_test.sh basic|lock-held|large-inode SCRATCH_PARENT [EMULATOR...] NUMRA
set -u
mode=$1
parent=$(cd "$2" && pwd)
shift 2
numra=${*: -1}
[[ $numra == /* ]] || numra=$PWD/$numra
run=("${@:1:$#-1}" "$numra")  # the emulator, if any, then numra
source "$(dirname "$0")/check.sh"

shown() { "${run[@]}" --show "$1" 2>&1; }
# The header numra writes.
layout() {
  printf '%s\n' '#ifndef _VERSION_' '#define _VERSION_' '' $'#define VERSION_MAJOR\t'"$1" \
    $'#define VERSION_MINOR\t'"$2" $'#define VERSION_BUILD\t'"$3" '' '#endif /* _VERSION_ */'
}

case $mode in
basic)
  work=$(mktemp -d "$parent/emulated-smoke.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
  cd "$work" || exit 1
  "${run[@]}" -q version.h -incbuild
  check "a missing header is created" "$?:$(shown version.h)" 0:0.0.1
  check "the created header" "$(cat version.h)" "$(layout 0 0 1)"
  "${run[@]}" -q version.h -incmajor
  check "raised" "$?:$(shown version.h)" 0:1.0.1

  pids=()
  for _ in {1..16}; do
    "${run[@]}" -q version.h -incbuild &
    pids+=($!)
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
  check "16 parallel runs: failures" "$failed" 0
  check "16 parallel runs: raised by exactly 16" "$(shown version.h)" 1.0.17
  check "16 parallel runs: nothing left beside the header" "$(ls -A)" version.h

  printf '#define VERSION_MAJOR 2\r\n#define VERSION_MINOR 4\r\n#define VERSION_BUILD 27\r\n' >crlf.h
  check "a CRLF header is read" "$(shown crlf.h)" 2.4.27
  "${run[@]}" -q crlf.h -incbuild
  check "a CRLF header is raised" "$?:$(shown crlf.h)" 0:2.4.28
  check "a raised CRLF header is rewritten" "$(cat crlf.h)" "$(layout 2 4 28)"
  ;;
lock-held)
  work=$(mktemp -d "$parent/emulated-smoke.XXXXXX") || exit 1
  holder=
  trap '[[ -n $holder ]] && kill "$holder" 2>/dev/null; wait; rm -rf "$work"' EXIT
  cd "$work" || exit 1
  layout 1 2 3 >version.h
  # Held until the test ends, far past the run's wait.
  (
    exec 9<.
    flock --exclusive 9 && echo locked >"$work/holder.out" && exec sleep 3600
  ) &
  holder=$!
  until [[ -s $work/holder.out ]]; do sleep 0.05; done
  "${run[@]}" version.h -incbuild >out.txt 2>err.txt
  check "a run that cannot take the lock fails" "$?" 1
  check "the header is left as it was" "$(cat version.h)" "$(layout 1 2 3)"
  check "the wait is reported on stderr" "$(grep -c '^numra: .*version.h.*locked' err.txt)" 1
  kill "$holder"
  wait "$holder" 2>/dev/null
  holder=
  ;;
large-inode)
  # Root mounts in a new mount namespace; anyone else in a new user
  # namespace too, where the kernel allows overlayfs there. The tree is
  # removed out here, where its mounts were never seen.
  work=$(mktemp -d "$parent/emulated-smoke.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
  unshare_options=(--mount --propagation private)
  ((EUID == 0)) || unshare_options+=(--user --map-root-user)
  if ! unshare "${unshare_options[@]}" true 2>/dev/null; then
    echo "SKIP: the overlay needs a mount namespace of its own, and unshare ${unshare_options[*]} failed"
    exit 77
  fi
  unshare "${unshare_options[@]}" bash "$0" large-inode-in-namespace "$work" "$@"
  exit
  ;;
large-inode-in-namespace)
  # Run by large-inode, in its mount namespace, on its scratch directory.
  work=$parent
  # Lazily, so that they go even while a killed run still has a file open there.
  trap 'cd / && umount --lazy "$work/layers/merged" "$work/layers" 2>/dev/null' EXIT
  mkdir -p "$work/lower/include" "$work/layers"
  printf '#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n' >"$work/lower/include/version.h"
  if ! mount -t tmpfs numra-upper "$work/layers" 2>"$work/mount.log" ||
    ! mkdir "$work/layers/upper" "$work/layers/work" "$work/layers/merged" ||
    ! mount -t overlay numra-overlay \
      -o "lowerdir=$work/lower,upperdir=$work/layers/upper,workdir=$work/layers/work,xino=on" \
      "$work/layers/merged" 2>>"$work/mount.log"; then
    echo "SKIP: an overlayfs with xino=on could not be mounted: $(tr '\n' ' ' <"$work/mount.log")"
    exit 77
  fi
  include="$work/layers/merged/include"
  for file in "$include" "$include/version.h"; do
    inode=$(stat -c %i "$file")
    # 2^32 has 10 digits; bash's integers hold any number of up to 18.
    if ((${#inode} <= 10 && inode < 1 << 32)); then
      echo "SKIP: the overlay gave $file the inode number $inode, below 2^32 (lower layer on $(stat -f -c %T "$work/lower"))"
      exit 77
    fi
    echo "inode number of ${file#"$work/layers/merged/"}: $inode"
  done
  cd "$include" || exit 1
  check "a header with a large inode number is read" "$(shown version.h)" 1.2.3
  "${run[@]}" -q version.h -incbuild
  check "a header with a large inode number is raised" "$?:$(shown version.h)" 0:1.2.4
  ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac
summary
