#!/usr/bin/env bash
# The build-system guide's autotools recipe (tests/autotools_client): clean
# under automake -Wall -Werror, built out of the source tree, raised when a
# source changed and recompiling only what includes the header, nothing
# raised by a build with nothing to do, "make check" or "make install",
# "make distcheck" passed without numra, and NUMRA_RAISE=OFF and a machine
# without numra compiling the header as committed.
# Usage: autotools_client_test.sh NUMRA SOURCE_DIR
set -u
for tool in autoreconf automake make cc; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (autoconf, automake, make, gcc)"; exit 77; }
done
numra=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"
mkdir "$work/bin"
ln -s "$numra" "$work/bin/numra"
with_numra="$work/bin:$PATH"
without_numra=$PATH
check "no numra on the PATH otherwise" "$(command -v numra)" ""

# The guide gives the client's two files as they are.
guide=$(sed -n '/^## Autotools$/,/^## /p' "$source_dir/doc/build-systems.md")
check "the guide's configure.ac is the client's" \
  "$(sed -n '/^```m4$/,/^```$/p' <<<"$guide" | sed '1d;$d')" "$(cat "$source_dir/tests/autotools_client/configure.ac")"
check "the guide's Makefile.am is the client's" \
  "$(sed -n '/^```make$/,/^```$/p' <<<"$guide" | sed '1d;$d')" "$(cat "$source_dir/tests/autotools_client/Makefile.am")"

src="$work/src"
cp -r "$source_dir/tests/autotools_client" "$src"
log=$(cd "$src" && autoreconf -i -Wall -Werror 2>&1)
check "autoreconf -Wall -Werror" "$? $(grep -c -i 'warning' <<<"$log")" "0 0"
echo "$log" >"$work/log"
header="$src/version.numra.h"
build_number() { sed -n 's/^#define VERSION_BUILD[[:space:]]*//p' "$header"; }

mkdir "$work/build"
(cd "$work/build" && PATH=$with_numra "$src/configure") >>"$work/log" 2>&1
check "configure, out of the source tree" $? 0
mk() { (cd "$work/build" && PATH=$with_numra make "$@" 2>&1) | tee -a "$work/log"; }
mk >/dev/null
check "the first build raises" "$("$work/build/app")" 0.0.1
check "a build with nothing to do runs nothing" "$(mk | grep -c -E 'numra|\.c\b')" 0
mk check >/dev/null
check "make check raises nothing" "$(build_number)" 1
check "and passes" "$(grep -c '^# PASS: *1$' "$work/build/test-suite.log")" 1
mk install DESTDIR="$work/root" prefix=/usr >/dev/null
check "make install raises nothing" "$(build_number) $("$work/root/usr/bin/app")" "1 0.0.1"
sleep 1
touch "$src/main.c"
check "a changed source raises, recompiling it and version.c alone" \
  "$(mk | grep -o -E '[a-z]+\.c\b' | sort -u | tr '\n' ' ')" "main.c version.c "
check "the new number" "$("$work/build/app")" 0.0.2

# distcheck: the tarball's own tree, made read-only, configured with
# NUMRA_RAISE=OFF, and no numra to run.
log=$(cd "$work/build" && PATH=$without_numra make distcheck 2>&1)
echo "$log" >>"$work/log"
check "make distcheck, without numra" "$? $(grep -c 'archives ready for distribution' <<<"$log")" "0 1"
check "and the numbers as they were" "$(build_number)" 2

# NUMRA_RAISE=OFF, and a machine without numra: the header as committed.
for how in off none; do
  mkdir "$work/$how"
  settings=()
  [[ $how == off ]] && settings=(NUMRA_RAISE=OFF)
  log=$(cd "$work/$how" && PATH=$without_numra "$src/configure" "${settings[@]}" 2>&1 &&
    PATH=$without_numra make 2>&1)
  echo "$log" >>"$work/log"
  check "$how: as committed" "$("$work/$how/app") $(build_number)" "0.0.2 2"
  want=1
  [[ $how == off ]] && want=0
  check "$how: configure's warning" "$(grep -c 'numra not found: the header is compiled as committed' <<<"$log")" "$want"
done
rm "$header"
log=$(cd "$work/off" && PATH=$without_numra "$src/configure" NUMRA_RAISE=OFF 2>&1)
check "NUMRA_RAISE=OFF without the header: configure stops" \
  "$? $(grep -c 'Commit the header, or configure with raising on' <<<"$log")" "1 1"
((failures == 0)) || tail -40 "$work/log"
summary
