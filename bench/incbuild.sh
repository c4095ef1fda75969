#!/usr/bin/env bash
# Times one "-incbuild" run of numra in one hyperfine invocation beside the
# floor (a minimal static C program, hardened as the release build is by
# bench/floor_cc.sh, making the same locked, durable
# replacement), a perl -pi one-liner and bumpversion; prints each median
# and its ratio to the floor's. Then times the floor and numra again in
# alternating rounds (bench/alternate.c), which no drift of the machine can
# tilt towards one of them.
# Usage: bench/incbuild.sh [NUMRA]    (default: build/release/numra)
# Needs: hyperfine gcc perl bumpversion python3 (Debian packages).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
numra=$(realpath "${1:-$here/../build/release/numra}")
runs=${RUNS:-300}
[[ -x $numra ]] || { echo "no numra at $numra: run 'cmake --workflow --preset run' first" >&2; exit 1; }
for tool in hyperfine gcc perl bumpversion python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The floor with the release build's hardening (bench/floor_cc.sh).
source "$here/floor_cc.sh"
floor_cc "$here/minimal_incbuild.c" "$work/minimal_incbuild"
gcc -O2 "$here/alternate.c" -o "$work/alternate"
for tool in minimal numra perl bumpversion; do
  mkdir "$work/$tool"
  printf '#ifndef _VERSION_\n#define _VERSION_\n\n#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t0\n\n#endif /* _VERSION_ */\n' \
    >"$work/$tool/version.h"
done
# bumpversion tracks the build number alone, as the one part it raises.
printf '[bumpversion]\ncurrent_version = 0\nparse = (?P<build>\\d+)\nserialize = {build}\n\n[bumpversion:file:%s]\nsearch = #define VERSION_BUILD\t{current_version}\nreplace = #define VERSION_BUILD\t{new_version}\n' \
  "$work/bumpversion/version.h" >"$work/bumpversion/.bumpversion.cfg"

cd "$work"
hyperfine -N --warmup 20 --runs "$runs" --export-json "$work/result.json" \
  -n minimal "$work/minimal_incbuild $work/minimal version.h" \
  -n numra "$numra $work/numra/version.h -incbuild" \
  -n "perl -pi" "perl -pi -e 's/(VERSION_BUILD\t)(\d+)/\$1.(\$2+1)/e' $work/perl/version.h" \
  -n bumpversion "bumpversion --config-file $work/bumpversion/.bumpversion.cfg --allow-dirty --no-commit --no-tag build" \
  >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log"; exit 1; }

for tool in minimal numra perl bumpversion; do
  grep -q "VERSION_BUILD.$((runs + 20))\$" "$work/$tool/version.h" ||
    echo "warning: $tool did not count every run: $(grep VERSION_BUILD "$work/$tool/version.h")" >&2
done
python3 - "$work/result.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor = results[0]["median"]
print(f"{'command':<12} {'median':>10} {'ratio':>8}")
for r in results:
    print(f"{r['command']:<12} {r['median'] * 1000:>7.3f} ms {r['median'] / floor:>7.2f}x")
PY
echo
echo "alternating rounds ($runs):"
"$work/alternate" "$runs" "$work/minimal_incbuild $work/minimal version.h" \
  "$numra $work/numra/version.h -incbuild"
