#!/usr/bin/env bash
# The documented recipe for a version string and other macros beside the
# numbers: a header of the project's own that includes numra's, compiled
# with gcc and clang, as C and as C++, with and without a prefix, and once
# through the CMake helper's copy of the header.
# Usage: extra_macros_test.sh NUMRA SOURCE_DIR
set -u
numra=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

# The recipe as the documentation gives it.
recipe=$(awk '/^```c$/ { block = ""; inside = 1; next }
              /^```$/ { if (inside && block ~ /^\/\* version_info.h/) { printf "%s", block; exit } inside = 0; next }
              inside { block = block $0 "\n" }' "$source_dir"/README.md "$source_dir"/doc/*.md 2>/dev/null)
[[ -n $recipe ]] || { echo "FAIL: no version_info.h recipe in README.md or doc/"; exit 1; }

cat >"$work/main.c" <<'EOF'
#include <stdio.h>
#include "version_info.h"
#if VERSION_HEX < 0x100000000ULL
#error VERSION_HEX cannot be compared in #if
#endif
int main(void) {
  printf("%s %llx %s\n", VERSION_STRING, (unsigned long long)VERSION_HEX, COMPANY_NAME);
  return 0;
}
EOF
mkdir "$work/plain" "$work/prefixed"
printf '%s\n' "$recipe" >"$work/plain/version_info.h"
# With a prefix, the three names have it.
printf '%s\n' "$recipe" | sed 's/VERSION_\(MAJOR\|MINOR\|BUILD\)/APP_&/g' >"$work/prefixed/version_info.h"
(cd "$work/plain" && "$numra" -q --set 1.4.28 version.h) || { echo "FAIL: numra --set"; exit 1; }
(cd "$work/prefixed" && "$numra" -q --prefix APP_ --set 1.4.28 version.h) || { echo "FAIL: numra --prefix"; exit 1; }

compiled=0
for compiler in "gcc -x c -std=c11" "g++ -x c++ -std=c++11" "clang -x c -std=c11" "clang++ -x c++ -std=c++11"; do
  set -- $compiler
  if ! command -v "$1" >/dev/null; then
    echo "not tried: $1 is not installed"
    continue
  fi
  for kind in plain prefixed; do
    if $compiler -Wall -Wextra -pedantic -Werror -I"$work/$kind" "$work/main.c" -o "$work/app" 2>"$work/log"; then
      check "$compiler, $kind" "$("$work/app")" "1.4.28 10004001c Acme"
      compiled=$((compiled + 1))
    else
      check "$compiler, $kind: compiles" "$(cat "$work/log")" ""
    fi
  done
done
((compiled > 0 || failures > 0)) || { echo "skipped: no C compiler is installed"; exit 77; }

# Through the CMake helper, which compiles a copy of the header kept in the
# build tree.
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja)
elif ! command -v make >/dev/null; then generator=(none); fi
if ! command -v cmake >/dev/null || [[ ${generator[0]-} == none ]] || ! command -v cc >/dev/null; then
  echo "not tried: the CMake helper needs cmake, a C compiler and ninja or make"
else
  mkdir -p "$work/project/src"
  cp "$work/plain/version_info.h" "$work/main.c" "$work/project/src/"
  cat >"$work/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(recipe C)
include("$source_dir/cmake/numraVersionHeader.cmake")
numra_add_version_header(version HEADER include/version.h FIRST 1.4.27)
add_executable(app src/main.c)
target_link_libraries(app PRIVATE version)
EOF
  if cmake -S "$work/project" -B "$work/build" "${generator[@]}" -DNUMRA_EXECUTABLE="$numra" >"$work/log" 2>&1 &&
    cmake --build "$work/build" >>"$work/log" 2>&1; then
    check "the CMake helper's copy" "$("$work/build/app")" "1.4.28 10004001c Acme"
    cmake --build "$work/build" >>"$work/log" 2>&1
    check "the CMake helper's copy, raised again" "$("$work/build/app")" "1.4.29 10004001d Acme"
  else
    check "the CMake helper builds the recipe" "$(cat "$work/log")" ""
  fi
fi
summary
