#!/usr/bin/env bash
# What the version header costs a build: a client of numra's CMake helpers
# (two sources, one program), built with Ninja, beside the same client
# without the header. Times a no-op build and a rebuild after one source
# changed, each with hyperfine, and prints the medians and their difference.
# Usage: bench/build_step.sh [BUILD_DIR]    (default: build/release, where
#        numra was built; it is installed into a scratch prefix first)
# Needs: hyperfine cmake ninja-build gcc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build/release}")
runs=${RUNS:-30}
for tool in hyperfine cmake ninja gcc; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null

for variant in with without; do
  src="$work/$variant"
  mkdir -p "$src"
  printf 'int helper(void) { return 1; }\n' >"$src/helper.c"
  if [[ $variant == with ]]; then
    printf '#include <stdio.h>\n#include <version.h>\nint helper(void);\n'`
      `'int main(void) { printf("%%d.%%d.%%d\\n", VERSION_MAJOR, VERSION_MINOR, VERSION_BUILD + helper()); return 0; }\n' \
      >"$src/main.c"
    printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(client C)' \
      'find_package(numra 1.0 REQUIRED)' 'add_executable(app main.c helper.c)' \
      'numra_version_header(app HEADER version.h)' >"$src/CMakeLists.txt"
  else
    printf '#include <stdio.h>\nint helper(void);\n'`
      `'int main(void) { printf("%%d\\n", helper()); return 0; }\n' >"$src/main.c"
    printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(client C)' \
      'add_executable(app main.c helper.c)' >"$src/CMakeLists.txt"
  fi
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
  cmake --build "$src/build" >/dev/null
done

hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/noop.json" \
  -n "no-op, with the header" "ninja -C $work/with/build" \
  -n "no-op, without" "ninja -C $work/without/build" >/dev/null
hyperfine --warmup 3 --runs "$runs" --export-json "$work/one.json" \
  --prepare "touch $work/with/helper.c $work/without/helper.c" \
  -n "one source changed, with the header" "ninja -C $work/with/build" \
  -n "one source changed, without" "ninja -C $work/without/build" >/dev/null
python3 - "$work/noop.json" "$work/one.json" <<'PY'
import json, sys
for path in sys.argv[1:]:
    with_, without = json.load(open(path))["results"]
    print(f"{with_['command']:<40} {with_['median'] * 1000:7.1f} ms")
    print(f"{without['command']:<40} {without['median'] * 1000:7.1f} ms")
    print(f"{'  the header costs':<40} {(with_['median'] - without['median']) * 1000:7.1f} ms")
PY
# The step itself: the processes a build runs for the header.
commands=$(ninja -C "$work/with/build" -t commands app)
echo "the header's step: $(grep -c -- '-incbuild' <<<"$commands") numra run," \
  "$(grep -c -- '-E copy' <<<"$commands") other processes"
