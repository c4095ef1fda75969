#!/usr/bin/env bash
# Builds fuzz/differential.cc against the header check of an earlier commit
# (default 29c484c, taken from git into a temporary directory and put in a
# namespace of its own) and runs it for SECONDS (default 600) with JOBS
# workers (default 4), from fuzz/seeds and the corpus it grows in WORK.
# The old check's shortcut over a block of "//" lines is taken out of it
# (the sed below): the shortcut skipped each later line's comment, so that a
# header whose last definition ends in a comment lost the "//" lines after
# it on a rewrite. Not part of the test run. Needs clang++ with libFuzzer and git.
# Usage: fuzz/differential.sh [SECONDS] [COMMIT]    (WORK=dir JOBS=n to set)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
seconds=${1:-600}
commit=${2:-29c484c}
work=${WORK:-$(mktemp -d)}
mkdir -p "$work/corpus"
git -C "$root" show "$commit:src/header_check.h" |
  sed -e 's/namespace numra {/namespace numra_old {/' -e 's/NUMRA_HEADER_CHECK_H_/NUMRA_OLD_CHECK_H_/g' \
    >"$work/old_check.h"
git -C "$root" show "$commit:src/header_check.cc" |
  sed -e 's/namespace numra {/namespace numra_old {/' -e 's/#include "header_check.h"/#include "old_check.h"/' \
    -e '/The next line a comment too, as in a block of them/,/^    }$/d' >"$work/old_check.cc"
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -DNUMRA_HAVE_MEMMEM \
  -I "$root/src" -I "$work" "$here/differential.cc" "$root/src/header_check.cc" "$work/old_check.cc" \
  -o "$work/differential"
echo "harness: $work/differential; corpus: $work/corpus" >&2
cd "$work"
"$work/differential" -max_total_time="$seconds" -fork="${JOBS:-4}" -ignore_crashes=0 -max_len=8192 \
  -print_final_stats=1 "$work/corpus" "$here/seeds"
