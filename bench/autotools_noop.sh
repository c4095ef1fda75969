#!/usr/bin/env bash
# What the autotools recipe (tests/autotools_client) costs a no-op build:
# "make" with nothing to do in the client, beside the same client without
# numra (no copy, no rule for it), both configured out of their source
# trees. The two are run in alternating rounds, each round timing a batch
# of no-op makes in each, in turns; prints both medians and their ratio.
# Usage: bench/autotools_noop.sh [NUMRA]   (default: build/release/numra)
# Needs: autoconf automake make gcc python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
numra=$(realpath "${1:-$here/../build/release/numra}")
rounds=${ROUNDS:-15} batch=${BATCH:-10}
for tool in autoreconf automake make gcc python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$numra" "$work/bin/numra"
export PATH="$work/bin:$PATH"

for variant in with without; do
  src="$work/$variant"
  cp -r "$here/../tests/autotools_client" "$src"
  if [[ $variant == without ]]; then
    # The same program, its version given by hand.
    sed -i 's/^#include <version.h>$/#define VERSION_MAJOR 0\n#define VERSION_MINOR 0\n#define VERSION_BUILD 0/' "$src/version.c"
    printf '%s\n' 'bin_PROGRAMS = app' 'app_SOURCES = main.c version.c' 'TESTS = app' >"$src/Makefile.am"
  fi
  (cd "$src" && autoreconf -i >/dev/null 2>&1)
  mkdir "$src/build"
  (cd "$src/build" && "$src/configure" >/dev/null && make >/dev/null 2>&1)
done

python3 - "$work" "$rounds" "$batch" <<'PY'
import statistics, subprocess, sys, time
work, rounds, batch = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
times = {"with": [], "without": []}
for round_ in range(rounds):
    order = ["with", "without"] if round_ % 2 == 0 else ["without", "with"]
    for variant in order:
        start = time.perf_counter()
        for _ in range(batch):
            subprocess.run(["make", "-C", f"{work}/{variant}/build"], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[variant].append((time.perf_counter() - start) / batch)
with_, without = statistics.median(times["with"]), statistics.median(times["without"])
print(f"no-op make, with numra's recipe  {with_ * 1000:6.2f} ms")
print(f"no-op make, without numra        {without * 1000:6.2f} ms")
print(f"ratio                            {with_ / without:6.3f}  "
      f"(medians of {rounds} alternating rounds of {batch} runs)")
PY
# Nothing was raised by the no-op builds.
grep '^#define VERSION_BUILD' "$work/with/version.numra.h"
