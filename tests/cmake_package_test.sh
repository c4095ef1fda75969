#!/usr/bin/env bash
# Installs numra from a build tree into a temporary prefix, then builds a
# consumer project with find_package(numra) under each generator.
# Usage: cmake_package_test.sh BUILD_DIR SOURCE_DIR
set -u
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null || exit 1
for file in bin/numra share/man/man1/numra.1 share/bash-completion/completions/numra \
  lib/cmake/numra/numraConfig.cmake lib/cmake/numra/numraConfigVersion.cmake; do
  check "installed $file" "$([[ -e $work/prefix/$file ]] && echo yes)" yes
done
# SameMajorVersion: 1.x is accepted, 2.0 is not.
probe() {
  mkdir -p "$work/probe"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\nfind_package(numra %s QUIET)\nmessage(STATUS "found=${numra_FOUND}")\n' \
    "$1" >"$work/probe/CMakeLists.txt"
  rm -rf "$work/probe/build"
  cmake -S "$work/probe" -B "$work/probe/build" -DCMAKE_PREFIX_PATH="$work/prefix" 2>&1 | grep -o 'found=[A-Za-z0-9]*'
}
check "find_package(numra 1.0)" "$(probe 1.0)" found=1
check "find_package(numra 2.0)" "$(probe 2.0)" found=0

consume() {  # name generator [extra cmake arguments]
  local name=$1 generator=$2
  shift 2
  local src="$work/$name/src" bin="$work/$name/build"
  mkdir -p "$work/$name"
  cp -r "$source_dir/tests/consumer" "$src"
  cmake -S "$src" -B "$bin" -G "$generator" "$@" >"$work/$name.log" 2>&1 ||
    { echo "FAIL: configure $name"; cat "$work/$name.log"; failures=$((failures + 1)); return 1; }
  local expected
  for expected in 1 2 3; do
    cmake --build "$bin" -j 4 >>"$work/$name.log" 2>&1 || { echo "FAIL: build $name"; cat "$work/$name.log"; }
    check "$name build $expected" "$("$bin/app")" "0.0.$expected"
  done
  cmake --build "$bin" --target clean >>"$work/$name.log" 2>&1
  check "$name: clean keeps the header" "$(grep -c 'VERSION_BUILD.3$' "$src/version.h")" 1
  cmake --build "$bin" --target other -j 4 >>"$work/$name.log" 2>&1
  check "$name: another target leaves the number" "$(grep -c 'VERSION_BUILD.3$' "$src/version.h")" 1
  cmake --build "$bin" -j 4 >>"$work/$name.log" 2>&1
  check "$name: build after clean" "$("$bin/app")" "0.0.4"
}

# numra as a subproject leaves the client its build type, its "run" target,
# its package and its compile flags.
guest() {  # name generator numra_source_in_the_build [extra cmake arguments]
  local name=$1 generator=$2 numra_src=$3
  shift 3
  consume "$name" "$generator" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" || return
  local bin="$work/$name/build" log="$work/$name.log"
  check "$name: build type left alone" "$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$bin/CMakeCache.txt")" ""
  cmake --build "$bin" --target run >>"$log" 2>&1
  check "$name: the client's run target" $? 0
  (cd "$bin" && cpack -G TGZ) >>"$log" 2>&1
  check "$name: the client's package holds the client" \
    "$(tar -tzf "$bin/consumer-0.1-Linux.tar.gz" 2>&1 | grep -v '/$' | sed 's|^[^/]*/||' | sort | tr '\n' ' ')" "bin/app "
  local reuse
  reuse=$(grep '"command".*reuse\.dir' "$bin/compile_commands.json")
  check "$name: reused code sees numra's headers" "$(grep -c -- "-I${numra_src}/src " <<<"$reuse")" 1
  check "$name: numra's warning flags stay in numra" "$(grep -c -- '-Wpedantic' <<<"$reuse")" 0
}

# A local repository for FetchContent: no network.
repository="$work/numra.git"
mkdir -p "$repository"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$repository" -xf -
git -C "$repository" init -q
git -C "$repository" add -A
git -C "$repository" -c user.name=test -c user.email=test@numra.invalid commit -qm snapshot
tag=$(git -C "$repository" rev-parse HEAD)

consume ninja Ninja -DCMAKE_PREFIX_PATH="$work/prefix"
consume make "Unix Makefiles" -DCMAKE_PREFIX_PATH="$work/prefix"
guest subdirectory-ninja Ninja "$source_dir" -DNUMRA_SOURCE_DIR="$source_dir"
guest subdirectory-make "Unix Makefiles" "$source_dir" -DNUMRA_SOURCE_DIR="$source_dir"
for generator in Ninja "Unix Makefiles"; do
  guest "fetch-${generator// /-}" "$generator" "$work/fetch-${generator// /-}/build/_deps/numra-src" \
    -DNUMRA_FETCH_REPOSITORY="$repository" -DNUMRA_FETCH_TAG="$tag"
done

summary
