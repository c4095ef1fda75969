#!/usr/bin/env bash
# Times "-incbuild" on a 64 MiB header (850,000 comment lines, then the
# definitions) beside the floor (bench/minimal_incbuild.c, hardened as the
# release build is by bench/floor_cc.sh, which also scans
# the whole file, copies the comment that numra keeps as the header's frame
# durably, and pays for freeing the old one) and "grep -c
# VERSION_BUILD" over the same file, and reads
# numra's peak memory on it and on a header whose first line is 64 MiB long.
# Then the comment lines again, numra against the floor in alternating
# rounds, each run on a fresh, synced copy (not timed), since one batch
# after the other is tilted by the machine's drift. Then the inputs that a
# scan could stumble on, each 64 MiB, numra against the floor in alternating
# rounds: a line of 'V's, a comment of 'V's, a comment of '*'s, newlines
# alone.
# Each timed run of the comment lines gets a fresh, synced copy of the
# header (not timed); the others copy theirs within the timed run.
# Usage: bench/large_header.sh [NUMRA]    (default: build/release/numra)
# Needs: hyperfine gcc python3 time (Debian packages).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
numra=$(realpath "${1:-$here/../build/release/numra}")
runs=${RUNS:-30}
[[ -x $numra ]] || { echo "no numra at $numra: run 'cmake --workflow --preset run' first" >&2; exit 1; }
for tool in hyperfine gcc python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The floor with the release build's hardening (bench/floor_cc.sh).
source "$here/floor_cc.sh"
floor_cc "$here/minimal_incbuild.c" "$work/minimal_incbuild"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
definitions = ("#ifndef _VERSION_\n#define _VERSION_\n\n#define VERSION_MAJOR\t1\n"
               "#define VERSION_MINOR\t4\n#define VERSION_BUILD\t27\n\n#endif /* _VERSION_ */\n")
comment = "// This comment pads the header out, so that a scan must go the full distance.\n"
with open(f"{work}/lines.orig", "w") as f:
    f.write(comment * 850000 + definitions)
with open(f"{work}/line.orig", "w") as f:
    f.write("// " + "x" * (64 << 20) + "\n" + definitions)
size = 64 << 20
for name, text in (("vees", "V" * size + "\n"), ("comment-vees", "/*" + "V" * size + "*/\n"),
                   ("comment-stars", "/*" + "*" * size + "/\n"), ("newlines", "\n" * size)):
    with open(f"{work}/{name}.orig", "w") as f:
        f.write(text + definitions)
# What numra keeps of each as its frame, which the floor copies too: the
# text before the definitions; of a file that is no header, nothing.
for name in ("lines", "line", "comment-vees", "comment-stars", "newlines"):
    with open(f"{work}/{name}.orig", "rb") as f:
        text = f.read()
    with open(f"{work}/{name}.keep", "w") as f:
        f.write(str(text.index(b"#define VERSION_MAJOR")))
for name in ("vees",):
    with open(f"{work}/{name}.keep", "w") as f:
        f.write("0")
PY
ls -l "$work"/*.orig | awk '{printf "%-10s %s bytes\n", $NF, $5}' | sed "s|$work/||"

cd "$work"
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/result.json" \
  --prepare "sh -c 'cp lines.orig version.h && sync version.h'" \
  -n "minimal" "$work/minimal_incbuild $work version.h $(cat "$work/lines.keep")" \
  -n "numra -incbuild" "$numra version.h -incbuild" \
  -n "grep -c" "grep -c VERSION_BUILD version.h" >"$work/hyperfine.log" 2>&1 ||
  { cat "$work/hyperfine.log"; exit 1; }
python3 - "$work/result.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for r in results:
    print(f"{r['command']:<16} median {r['median'] * 1000:7.2f} ms  {r['median'] / results[0]['median']:5.2f}x")
PY
for header in lines line; do
  cp "$header.orig" version.h
  sync version.h
  /usr/bin/time -f "%M" -o "$work/peak" "$numra" version.h -incbuild >/dev/null
  printf 'peak memory on %-6s %5d KiB\n' "$header:" "$(cat "$work/peak")"
done

gcc -O2 "$here/alternate.c" -o "$work/alternate"
cp "$numra" "$work/numra-copy"
# The comment lines in alternating rounds (bench/alternate.c), both raising
# the same fresh copy, laid out before each run and not timed.
printf '#!/bin/sh\ncp %s %s && sync %s\n' "$work/lines.orig" "$work/version.h" "$work/version.h" \
  >"$work/prepare-lines"
chmod +x "$work/prepare-lines"
echo "lines:"
"$work/alternate" -p "$work/prepare-lines" "${ROUNDS:-11}" "$work/minimal_incbuild $work version.h $(cat "$work/lines.keep")" \
  "$work/numra-copy -q $work/version.h -incbuild" | sed 's/^/  /'
# The worst cases of a scan, numra and the floor each raising their own
# fresh copy, in alternating rounds. A file that is not a header is read to
# its end and refused.
for header in vees comment-vees comment-stars newlines; do
  mkdir -p "$work/$header"
  cp "$header.orig" "$work/$header/version.h"
  cp "$header.orig" "$work/$header.h"
  echo "$header:"
  # Both start from a fresh copy, made the same way; a refused file is no
  # failure of the measurement.
  printf '#!/bin/sh\ncp %s %s && %s %s version.h %s; exit 0\n' "$work/$header.orig" \
    "$work/$header/version.h" "$work/minimal_incbuild" "$work/$header" "$(cat "$work/$header.keep")" \
    >"$work/floor-$header"
  printf '#!/bin/sh\ncp %s %s && %s -q %s -incbuild >/dev/null 2>&1; exit 0\n' "$work/$header.orig" \
    "$work/$header.h" "$work/numra-copy" "$work/$header.h" >"$work/numra-$header"
  chmod +x "$work/floor-$header" "$work/numra-$header"
  "$work/alternate" "${ROUNDS:-11}" "$work/floor-$header" "$work/numra-$header" | sed 's/^/  /'
done
