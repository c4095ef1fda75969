#!/usr/bin/env bash
# Times one "-incbuild" on a small header against the floor
# (bench/minimal_incbuild.c, built with the release build's hardening by
# bench/floor_cc.sh) in alternating rounds (bench/alternate.c), in
# BATCHES batches of ROUNDS rounds, in three places: a directory on the file
# system of TMPDIR (ext4 here), one on the tmpfs /dev/shm, and the first
# again beside 10,000 other files. Prints each batch's ratio to the floor and,
# per place, the median ratio with its range. With a second binary (an older
# build, say), it runs beside the first in the same rounds.
# Usage: bench/small_header.sh [NUMRA [OTHER-NUMRA]]   (default: build/release/numra)
# Environment: BATCHES (default 9), ROUNDS (default 300); FLOOR_HARDENING=OFF
# for the former floor, gcc -O2 -static (bench/floor_cc.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
numra=$(realpath "${1:-$here/../build/release/numra}")
other=${2:+$(realpath "$2")}
batches=${BATCHES:-9}
rounds=${ROUNDS:-300}
[[ -x $numra ]] || { echo "no numra at $numra: run 'cmake --workflow --preset run' first" >&2; exit 1; }
command -v gcc >/dev/null || { echo "needs gcc" >&2; exit 1; }

disk=$(mktemp -d)
shm=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$disk" "$shm"' EXIT
# The floor with the release build's hardening (bench/floor_cc.sh).
source "$here/floor_cc.sh"
floor_cc "$here/minimal_incbuild.c" "$disk/minimal_incbuild"
gcc -O2 "$here/alternate.c" -o "$disk/alternate"
# Both binaries copied the same way, so that both start from the page cache alike.
cp "$numra" "$disk/numra"
[[ -n $other ]] && cp "$other" "$disk/numra-other"

header() {
  mkdir -p "$1"
  printf '#ifndef _VERSION_\n#define _VERSION_\n\n#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t0\n\n#endif /* _VERSION_ */\n' \
    >"$1/version.h"
}

# Prints "batch ratios..." lines and the summary for the place $2 (a label)
# rooted at $1.
measure() {
  local root=$1 label=$2 b tools=(floor numra) ratios=() others=()
  [[ -n $other ]] && tools+=(other)
  for tool in "${tools[@]}"; do header "$root/$tool"; done
  if [[ $label == *10000* ]]; then
    for tool in "${tools[@]}"; do
      (cd "$root/$tool" && seq 1 10000 | sed 's/^/neighbour-/' | xargs touch)
    done
  fi
  for ((b = 1; b <= batches; b++)); do
    local commands=("$disk/minimal_incbuild $root/floor version.h" "$disk/numra $root/numra/version.h -incbuild")
    [[ -n $other ]] && commands+=("$disk/numra-other $root/other/version.h -incbuild")
    local out
    out=$("$disk/alternate" "$rounds" "${commands[@]}")
    ratios+=("$(awk 'NR == 2 { sub("x", "", $4); print $4 }' <<<"$out")")
    [[ -n $other ]] && others+=("$(awk 'NR == 3 { sub("x", "", $4); print $4 }' <<<"$out")")
  done
  summary "$label" numra "${ratios[@]}"
  [[ -n $other ]] && summary "$label" other "${others[@]}"
  return 0
}

# "label tool: median (min-max) from: ratios..."
summary() {
  local label=$1 tool=$2
  shift 2
  printf '%s\n' "$@" | sort -n | awk -v label="$label" -v tool="$tool" -v all="$*" '
    { r[NR] = $1 }
    END { printf "%-28s %-6s %.3f (%.3f-%.3f)   batches: %s\n", label, tool, r[int((NR + 1) / 2)], r[1], r[NR], all }'
}

echo "numra / floor, median (range) of $batches batches of $rounds alternating rounds"
measure "$disk/place" "small header, $(stat -f -c %T "$disk")"
measure "$shm/place" "small header, $(stat -f -c %T "$shm")"
measure "$disk/crowd" "beside 10000 files, $(stat -f -c %T "$disk")"
