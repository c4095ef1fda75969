#!/usr/bin/env bash
# A Meson or a GNU make project that raises its header the build-system
# guide's ways. Raised on every build: once per build, also under -j16, and
# every program sees it, the one beside the header too. Raised when a
# source changed: a build with nothing to do (and, for Meson, "meson test"
# and "meson install") raises nothing and runs nothing. Both keep the
# header on clean; make works in and out of the source tree, with CPPFLAGS
# and CFLAGS given on its command line, and recompiles only the objects
# that include the header; CI's build number is written as given; odd
# header names reach numra as they are. The release mode compiles the
# header as committed without numra, follows it when it changes and stops
# where it is missing; Meson falls back to it where numra is not installed.
# Usage: client_build_test.sh meson|make NUMRA
set -u
kind=$1
numra=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
command -v "$kind" >/dev/null || { echo "skipped: $kind is not installed"; exit 77; }
if [[ $kind == meson ]]; then
  command -v ninja >/dev/null || { echo "skipped: ninja is not installed"; exit 77; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

# numra is found on the PATH, as an installed one would be.
mkdir "$work/bin"
ln -s "$numra" "$work/bin/numra"
export PATH="$work/bin:$PATH"

# Lays out the project in $work/NAME: sets src, out (the build directory),
# header, programs and the function build (with the arguments of a build;
# "clean", "test" and "install" as the tool has them). Configures Meson with
# the -D options given.
layout() {  # name in-tree|out-of-tree header [make variable or meson option]...
  local name=$1 where=$2
  header_name=$3
  shift 3
  src="$work/$name/src" out="$work/$name/build"
  rm -rf "$work/$name"
  mkdir -p "$work/$name"
  cp -r "$(dirname "$0")/${kind}_client" "$src"
  header="$src/$header_name"
  settings=("$@")
  # A committed header, where the caller has one.
  [[ -n ${committed-} ]] && printf '%s' "$committed" >"$header"
  if [[ $kind == meson ]]; then
    meson setup "$out" "$src" "-Dheader=$header_name" "${settings[@]/#/-D}" >>"$work/log" 2>&1 ||
      { echo "FAIL: meson setup $name"; cat "$work/log"; failures=$((failures + 1)); }
    build() {
      case ${1-} in
        test) meson test -C "$out" ;;
        install) DESTDIR="$out/root" meson install -C "$out" ;;
        *) ninja -C "$out" "$@" ;;
      esac
    }
  else
    [[ $where == in-tree ]] && out=$src
    mkdir -p "$out"
    build() {
      if [[ $out == "$src" ]]; then
        make -C "$src" "HEADER=$header_name" "${settings[@]}" "$@"
      else
        make -C "$out" -f "$src/Makefile" srcdir="$src" "HEADER=$header_name" "${settings[@]}" "$@"
      fi
    }
  fi
  programs=("$out/beside" "$out/sub/angle")
  [[ $kind == meson ]] && programs=("$out/beside" "$out/angle")
}
shown() { echo "$("${programs[0]}") $("${programs[1]}")"; }
build_number() { sed -n 's/^#define VERSION_BUILD[[:space:]]*//p' "$header" 2>/dev/null; }

every_build() {  # name in-tree|out-of-tree
  if [[ $kind == make ]]; then layout "$1" "$2" version.numra.h RAISE=every-build; else
    layout "$1" "$2" version.numra.h raise=every-build
  fi
  local expected
  for expected in 1 2 3 clean 4; do
    if [[ $expected == clean ]]; then
      build clean >>"$work/log" 2>&1
      check "$1: clean keeps the header" "$(build_number)" 3
      continue
    fi
    build -j16 >>"$work/log" 2>&1 || { echo "FAIL: $1 build $expected"; cat "$work/log"; }
    check "$1 build $expected: raised once" "$(build_number)" "$expected"
    check "$1 build $expected: the programs" "$(shown)" "0.0.$expected 0.0.$expected"
  done
}

on_change() {  # name in-tree|out-of-tree
  if [[ $kind == make ]]; then
    # As a project's own sub-make passes them.
    layout "$1" "$2" version.numra.h CPPFLAGS=-DNDEBUG "CFLAGS=-O2 -g"
  else
    layout "$1" "$2" version.numra.h
  fi
  build -j16 >>"$work/log" 2>&1
  check "$1: the first build raises" "$(shown)" "0.0.1 0.0.1"
  local log
  log=$(build 2>&1)
  echo "$log" >>"$work/log"
  check "$1: a build with nothing to do raises nothing" "$(build_number)" 1
  check "$1: and runs nothing" "$(grep -c -E 'numra|cc |gcc|Compiling|Linking' <<<"$log")" 0
  if [[ $kind == meson ]]; then
    build test >>"$work/log" 2>&1
    check "$1: meson test raises nothing" "$(build_number)" 1
    build install >>"$work/log" 2>&1
    check "$1: meson install raises nothing" "$(build_number)" 1
    check "$1: meson install installed" "$(ls "$out/root"/usr/local/bin 2>/dev/null | tr '\n' ' ')" "angle beside "
  fi
  sleep 1  # a later modification time than the copy's, on any file system
  touch "$src/sub/angle.c"
  log=$(build -j16 2>&1)
  echo "$log" >>"$work/log"
  check "$1: a changed source raises" "$(shown)" "0.0.2 0.0.2"
  check "$1: and recompiles what includes the header, not the rest" \
    "$(grep -c -E '(beside|angle)\.c' <<<"$log") $(grep -c -E 'zero\.c' <<<"$log")" "2 0"
  build clean >>"$work/log" 2>&1
  check "$1: clean keeps the header" "$(build_number)" 2
  build -j16 >>"$work/log" 2>&1
  check "$1: the build after clean raises" "$(shown)" "0.0.3 0.0.3"
}

ci() {  # name
  if [[ $kind == make ]]; then layout "$1" out-of-tree version.numra.h BUILD_NUMBER=41; else
    layout "$1" out-of-tree version.numra.h build_number=41
  fi
  build >>"$work/log" 2>&1
  check "$1: the build number given" "$(shown) $(build_number)" "0.0.41 0.0.41 41"
}

# The release mode, where no numra is installed: the committed header as it
# is, the source tree untouched; a changed header is followed, a missing one
# stops the build.
release() {
  local saved_path=$PATH before log status
  PATH=${PATH#"$work/bin:"}
  check "release: no numra on the PATH" "$(command -v numra)" ""
  local committed=$'#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t27\n'
  if [[ $kind == make ]]; then layout release out-of-tree version.numra.h NUMRA_RAISE=OFF; else
    layout release out-of-tree version.numra.h numra_raise=false
  fi
  before=$(ls -l --time-style=full-iso "$src"; cat "$header")
  build -j16 >>"$work/log" 2>&1
  check "release: the committed numbers" "$(shown)" "1.4.27 1.4.27"
  log=$(build 2>&1)
  echo "$log" >>"$work/log"
  check "release: a build with nothing to do compiles nothing" "$(grep -c -E '\.c\b|Compiling|Linking' <<<"$log")" 0
  check "release: the source tree untouched" "$(ls -l --time-style=full-iso "$src"; cat "$header")" "$before"
  sleep 1
  printf '#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t5\n#define VERSION_BUILD\t0\n' >"$header"
  build >>"$work/log" 2>&1
  check "release: a changed header is followed" "$(shown)" "1.5.0 1.5.0"
  rm "$header"
  if [[ $kind == make ]]; then
    log=$(build 2>&1)
  else
    log=$(meson setup "$work/missing" "$src" -Dnumra_raise=false 2>&1)
  fi
  status=$?
  echo "$log" >>"$work/log"
  check "release: a missing header stops the build, saying what to do" \
    "$((status != 0)) $(grep -c -F 'Commit the header, or ' <<<"$log")" "1 1"
  if [[ $kind == meson ]]; then
    # Where numra is not installed, raising falls back to the header as committed.
    printf '#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t5\n#define VERSION_BUILD\t0\n' >"$header"
    log=$(meson setup "$work/fallback" "$src" 2>&1)
    echo "$log" >>"$work/log"
    ninja -C "$work/fallback" >>"$work/log" 2>&1
    check "no numra: the committed numbers" "$("$work/fallback/beside")" 1.5.0
    check "no numra: setup warns" "$(grep -c -F 'numra not found: the header is compiled as committed' <<<"$log")" 1
  fi
  PATH=$saved_path
}

# The build-system guide's make recipe, as written: raised when a source
# changed, recompiling version.o alone; CPPFLAGS on make's command line;
# NUMRA_RAISE=OFF without numra.
guide_recipe() {
  local dir="$work/guide" log saved_path=$PATH
  mkdir -p "$dir"
  if [[ $kind == meson ]]; then
    # The guide's meson.build, then its meson_options.txt.
    sed -n '/^## Meson$/,/^## /p' "$(dirname "$0")/../doc/build-systems.md" |
      awk '/^```meson$/ { n++; on = 1; next } /^```$/ { on = 0 } on { print > (dir "/" (n == 1 ? "meson.build" : "meson_options.txt")) }' \
        dir="$dir"
    sed -i "1i project('guide', 'c')" "$dir/meson.build"
  else
    sed -n '/^## GNU make$/,/^## /p' "$(dirname "$0")/../doc/build-systems.md" |
      sed -n '/^```make$/,/^```$/p' | sed '1d;$d' >"$dir/Makefile"
  fi
  printf '%s\n' 'const char *version(void);' '#include <stdio.h>' \
    'int main(void) { puts(version()); return 0; }' >"$dir/main.c"
  printf '%s\n' '#include <version.h>' '#define TEXT_(n) #n' '#define TEXT(n) TEXT_(n)' \
    'const char *version(void) { return TEXT(VERSION_MAJOR) "." TEXT(VERSION_MINOR) "." TEXT(VERSION_BUILD); }' \
    >"$dir/version.c"
  if [[ $kind == meson ]]; then
    guide_meson "$dir"
    return
  fi
  make -C "$dir" CPPFLAGS=-DNDEBUG >>"$work/log" 2>&1
  check "the guide's recipe, make CPPFLAGS=-DNDEBUG: raised" "$("$dir/app")" 0.0.1
  sleep 1
  touch "$dir/main.c"
  log=$(make -C "$dir" 2>&1)
  echo "$log" >>"$work/log"
  check "the guide's recipe: a changed source raises" "$("$dir/app")" 0.0.2
  check "the guide's recipe: and recompiles it and version.o alone" \
    "$(grep -o -E '[a-z]+\.c\b' <<<"$log" | sort | tr '\n' ' ')" "main.c version.c "
  check "the guide's recipe: nothing to do" "$(make -C "$dir" 2>&1 | grep -c -E 'numra|\.c\b')" 0
  make -C "$dir" clean >>"$work/log" 2>&1
  PATH=${PATH#"$work/bin:"}
  make -C "$dir" NUMRA_RAISE=OFF >>"$work/log" 2>&1
  check "the guide's recipe, NUMRA_RAISE=OFF: as committed" "$("$dir/app")" 0.0.2
  rm "$dir/version.numra.h"
  log=$(make -C "$dir" NUMRA_RAISE=OFF 2>&1)
  check "the guide's recipe, NUMRA_RAISE=OFF without the header: stopped" \
    "$? $(grep -c 'commit it, or build with NUMRA_RAISE=ON' <<<"$log")" "2 1"
  PATH=$saved_path
}

# The README's recipe, as written: raised, and raised again when a source
# changed.
readme_recipe() {
  local dir="$work/readme"
  mkdir -p "$dir"
  sed -n "/^\`\`\`$kind\$/,/^\`\`\`\$/p" "$(dirname "$0")/../README.md" | sed '1d;$d' >"$dir/recipe"
  if [[ $kind == meson ]]; then
    { echo "project('readme', 'c')"; cat "$dir/recipe"; } >"$dir/meson.build"
  else
    mv "$dir/recipe" "$dir/Makefile"
  fi
  cp "$work/guide/main.c" "$work/guide/version.c" "$dir/"
  if [[ $kind == meson ]]; then
    meson setup "$dir/build" "$dir" >>"$work/log" 2>&1
    build() { ninja -C "$dir/build"; }
    programs=("$dir/build/app")
  else
    build() { make -C "$dir" CPPFLAGS=-DNDEBUG; }
    programs=("$dir/app")
  fi
  build >>"$work/log" 2>&1
  check "the README's $kind recipe: raised" "$("${programs[0]}")" 0.0.1
  sleep 1
  touch "$dir/main.c"
  build >>"$work/log" 2>&1
  check "the README's $kind recipe: a changed source raises" "$("${programs[0]}")" 0.0.2
}

guide_meson() {  # dir
  local dir=$1 log saved_path=$PATH
  meson setup "$dir/build" "$dir" >>"$work/log" 2>&1
  ninja -C "$dir/build" >>"$work/log" 2>&1
  check "the guide's meson recipe: raised" "$("$dir/build/app")" 0.0.1
  sleep 1
  touch "$dir/main.c"
  log=$(ninja -C "$dir/build" 2>&1)
  echo "$log" >>"$work/log"
  check "the guide's meson recipe: a changed source raises" "$("$dir/build/app")" 0.0.2
  check "the guide's meson recipe: nothing to do" "$(ninja -C "$dir/build" 2>&1 | grep -c 'no work to do')" 1
  PATH=${PATH#"$work/bin:"}
  log=$(meson setup "$dir/release" "$dir" -Dnumra_raise=false 2>&1) && ninja -C "$dir/release" >>"$work/log" 2>&1
  echo "$log" >>"$work/log"
  check "the guide's meson recipe, -Dnumra_raise=false: as committed, no warning" \
    "$("$dir/release/app") $(grep -c 'numra not found' <<<"$log")" "0.0.2 0"
  log=$(meson setup "$dir/none" "$dir" 2>&1) && ninja -C "$dir/none" >>"$work/log" 2>&1
  echo "$log" >>"$work/log"
  check "the guide's meson recipe without numra: as committed, with a warning" \
    "$("$dir/none/app") $(grep -c 'numra not found' <<<"$log")" "0.0.2 1"
  rm "$dir/version.numra.h"
  log=$(meson setup "$dir/missing" "$dir" -Dnumra_raise=false 2>&1)
  check "the guide's meson recipe, -Dnumra_raise=false without the header: stopped" \
    "$? $(grep -c 'commit it, or set up with -Dnumra_raise=true' <<<"$log")" "1 1"
  PATH=$saved_path
}

# Names the shell and make would each take apart if they were not quoted.
odd_names() {
  local name
  for name in 'a b.h' "a'b.h" 'a(b).h' '-ab.h' 'a$b.h'; do
    layout odd out-of-tree "$name"
    build >>"$work/log" 2>&1
    check "header named $name: raised" "$(shown) $(build_number)" "0.0.1 0.0.1 1"
    check "header named $name: nothing else made" "$(ls -A "$src" | grep -c '\.h$')" 1
  done
}

every_build every-build out-of-tree
on_change on-change out-of-tree
if [[ $kind == make ]]; then
  every_build every-build-in-tree in-tree
  on_change on-change-in-tree in-tree
fi
ci ci
release
guide_recipe
readme_recipe
odd_names
((failures == 0)) || tail -50 "$work/log"
summary
