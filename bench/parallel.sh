#!/usr/bin/env bash
# Starts N "-incbuild" runs on one header at once (default 256) and reports
# how many succeeded, whether the number rose by exactly that many, the
# wall time of the whole batch and the slowest single run.
# Usage: bench/parallel.sh [NUMRA] [N]    (default: build/release/numra 256)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
numra=$(realpath "${1:-$here/../build/release/numra}")
runs=${2:-256}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t0\n' >"$work/version.h"
start=$(date +%s%N)
for ((i = 0; i < runs; i++)); do
  (
    s=$(date +%s%N)
    "$numra" "$work/version.h" -incbuild >/dev/null 2>>"$work/errors"
    echo "$? $((($(date +%s%N) - s) / 1000000))" >>"$work/results"
  ) &
done
wait
elapsed=$((($(date +%s%N) - start) / 1000000))
ok=$(awk '$1 == 0' "$work/results" | wc -l)
slowest=$(sort -k2 -n "$work/results" | tail -1 | cut -d' ' -f2)
build=$(sed -n 's/^#define VERSION_BUILD\t//p' "$work/version.h")
echo "runs: $runs  exit 0: $ok  build number: $build  batch: ${elapsed} ms  slowest run: ${slowest} ms"
[[ -s $work/errors ]] && sort "$work/errors" | uniq -c
[[ $build -eq $ok ]]
