#!/usr/bin/env bash
# Starts N "-incbuild" runs on one header at once, for N = 16, 64, 256 and
# 1024 (or those given), beside the blocking floor (bench/minimal_incbuild.c,
# which waits in a blocking flock, built with the release build's hardening
# by bench/floor_cc.sh), in alternating rounds; prints for each N
# the median batch time of both, their ratio, and whether every run of numra
# succeeded and the number rose by exactly N.
# Usage: bench/parallel.sh [NUMRA] [N...]    (default: build/release/numra)
# Environment: ROUNDS (default 5); CPUS, a taskset list such as 0,1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
numra=$(realpath "${1:-$here/../build/release/numra}")
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(16 64 256 1024)
rounds=${ROUNDS:-5}
[[ -x $numra ]] || { echo "no numra at $numra: run 'cmake --workflow --preset run' first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The floor with the release build's hardening (bench/floor_cc.sh).
source "$here/floor_cc.sh"
floor_cc "$here/minimal_incbuild.c" "$work/minimal_incbuild"
# Both binaries copied the same way, so that both start from the page cache alike.
cp "$numra" "$work/numra-copy"
pin=()
[[ -n ${CPUS:-} ]] && pin=(taskset -c "$CPUS")

# Milliseconds for one batch of $2 runs of $1 (floor or numra) in $3.
batch() {
  local tool=$1 runs=$2 dir=$3 start i
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do
    if [[ $tool == floor ]]; then
      "${pin[@]}" "$work/minimal_incbuild" "$dir" version.h &
    else
      ("${pin[@]}" "$work/numra-copy" -q "$dir/version.h" -incbuild || echo x >>"$dir/failed") &
    fi
  done
  wait
  echo $((($(date +%s%N) - start) / 1000000))
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

printf '%6s %12s %12s %7s  %s\n' N floor numra ratio counted
for n in "${sizes[@]}"; do
  for tool in floor numra; do
    mkdir -p "$work/$tool.d"
    printf '#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t0\n' \
      >"$work/$tool.d/version.h"
    : >"$work/$tool.times"
  done
  rm -f "$work/numra.d/failed"
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2)); then order=(numra floor); else order=(floor numra); fi
    for tool in "${order[@]}"; do batch "$tool" "$n" "$work/$tool.d" >>"$work/$tool.times"; done
  done
  floor=$(median <"$work/floor.times")
  ours=$(median <"$work/numra.times")
  build=$(sed -n 's/^#define VERSION_BUILD\t//p' "$work/numra.d/version.h")
  failed=$( [[ -f $work/numra.d/failed ]] && wc -l <"$work/numra.d/failed" || echo 0)
  verdict="all $((n * rounds)) counted"
  [[ $build -eq $((n * rounds)) && $failed -eq 0 ]] || verdict="$failed failed, number $build of $((n * rounds))"
  printf '%6s %9s ms %9s ms %6.2fx  %s\n' "$n" "$floor" "$ours" "$(echo "$ours / $floor" | bc -l)" "$verdict"
done
