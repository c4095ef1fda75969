#!/usr/bin/env bash
# Installs numra from a build tree into a temporary prefix, then builds a
# consumer project with find_package(numra) under each generator.
# Usage: cmake_package_test.sh BUILD_DIR SOURCE_DIR
set -u
# FetchContent is tried from a local git repository, and every case under
# Ninja and Unix Makefiles.
for tool in git make; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null || exit 1
for file in bin/numra share/man/man1/numra.1 share/bash-completion/completions/numra \
  share/doc/numra/README.md share/doc/numra/doc/build-systems.md share/doc/numra/doc/design.md \
  lib/cmake/numra/numraConfig.cmake lib/cmake/numra/numraConfigVersion.cmake; do
  check "installed $file" "$([[ -e $work/prefix/$file ]] && echo yes)" yes
done
# The README's links lead somewhere in the installed tree too.
for target in $(grep -o '](\([^)#:]*\)' "$source_dir/README.md" | sed 's/^](//' | sort -u); do
  check "the installed README's link to $target" "$([[ -e $work/prefix/share/doc/numra/$target ]] && echo yes)" yes
done
check "no lintian override outside the .deb" "$(ls "$work/prefix/share/lintian" 2>&1 | grep -c 'No such')" 1
# SameMajorVersion: 1.x is accepted, 2.0 is not.
probe() {  # version [cmake code before find_package]
  mkdir -p "$work/probe"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n%s\nfind_package(numra %s QUIET)\nmessage(STATUS "found=${numra_FOUND}")\n' \
    "${2:-}" "$1" >"$work/probe/CMakeLists.txt"
  rm -rf "$work/probe/build"
  cmake -S "$work/probe" -B "$work/probe/build" -DCMAKE_PREFIX_PATH="$work/prefix" 2>&1 | grep -o 'found=[A-Za-z0-9]*'
}
check "find_package(numra 1.0)" "$(probe 1.0)" found=1
check "find_package(numra 2.0)" "$(probe 2.0)" found=0
# numra runs on the build machine, whatever the client's pointer size.
check "find_package(numra 1.0) for a 32-bit client" "$(probe 1.0 'set(CMAKE_SIZEOF_VOID_P 4)')" found=1

consume() {  # name generator [extra cmake arguments]
  local name=$1 generator=$2
  shift 2
  local src="$work/$name/src" bin="$work/$name/build"
  local header="$src/include/version.h"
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
  check "$name: clean keeps the header" "$(grep -c 'VERSION_BUILD.3$' "$header")" 1
  cmake --build "$bin" --target other -j 4 >>"$work/$name.log" 2>&1
  check "$name: another target leaves the number" "$(grep -c 'VERSION_BUILD.3$' "$header")" 1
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

# Programs that share one header see the same number, raised once per build,
# whether they include it by name or, from beside it, with quotes.
programs() {  # name generator [extra cmake arguments]
  local name=$1 generator=$2
  shift 2
  local src="$work/$name/src" bin="$work/$name/build" log="$work/$name.log"
  local header="$work/$name/src/info/version.h" run_dir="$bin" build_log expected
  [[ $generator == *Multi-Config ]] && run_dir="$bin/Debug"
  mkdir -p "$work/$name"
  cp -r "$source_dir/tests/programs" "$src"
  cmake -S "$src" -B "$bin" -G "$generator" -DCMAKE_PREFIX_PATH="$work/prefix" "$@" >"$log" 2>&1 ||
    { echo "FAIL: configure $name"; cat "$log"; failures=$((failures + 1)); return 1; }
  for expected in 1 2 3 clean 4; do
    if [[ $expected == clean ]]; then
      cmake --build "$bin" --target clean >>"$log" 2>&1
      check "$name: clean keeps the header" "$(grep -c 'VERSION_BUILD.3$' "$header")" 1
      continue
    fi
    build_log=$(cmake --build "$bin" -j 4 2>&1)
    echo "$build_log" >>"$log"
    check "$name build $expected: one raise" "$(grep -c "Raising the build number of $header" <<<"$build_log")" 1
    check "$name build $expected: no banner" "$(grep -c "NUMRA - Version Control" <<<"$build_log")" 0
    check "$name build $expected: the programs" \
      "$(for program in angle quoted called through sibling; do "$run_dir/$program"; done | tr '\n' ' ')" \
      "$(printf '0.0.%s ' "$expected" "$expected" "$expected" "$expected" "$expected")"
  done
}

# Calls that configure refuses, each with the function and the fix.
refused() {  # generator call message
  local dir="$work/refused" output status
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(refused NONE)' 'find_package(numra 1.0 REQUIRED)' \
    'add_executable(app app.c)' 'add_executable(app2 app.c)' 'add_custom_target(tool)' \
    'add_library(prebuilt STATIC IMPORTED)' "$2" >"$dir/CMakeLists.txt"
  output=$(cmake -S "$dir" -B "$dir/build" -G "$1" -DCMAKE_PREFIX_PATH="$work/prefix" 2>&1)
  status=$?
  output=$(tr '\n' ' ' <<<"$output" | tr -s ' ')
  check "$1 refuses: ${2//$'\n'/ }" "$status $(grep -c -F "$3" <<<"$output")" "1 1"
}
refusals=(
  'numra_version_header(app HEADER version.h INCREMENT)'
  'numra_version_header: INCREMENT needs a value, as in INCREMENT MINOR'
  'numra_add_version_header(version HEADER)'
  'numra_add_version_header: HEADER needs a value, as in HEADER version.h'
  'numra_version_header(app HEADER version.h INCREMNT MINOR)'
  'numra_version_header: unknown arguments "INCREMNT MINOR". Usage: numra_version_header(<target> HEADER <path>'
  'numra_version_header(app HEADER version.h INCREMENT PATCH)'
  'numra_version_header: INCREMENT must be MAJOR, MINOR or BUILD, not "PATCH"'
  $'numra_version_header(app HEADER version.h)\nnumra_version_header(app HEADER version.h)'
  'numra_version_header: "app" already gets'
  $'numra_version_header(app HEADER version.h)\nnumra_version_header(app2 HEADER version.h INCREMENT MINOR)'
  'Give every call for one header the same INCREMENT'
  $'numra_add_version_header(version HEADER version.h)\nnumra_add_version_header(again HEADER version.h)'
  'already has the header target "version". A header is raised by one target: link "version"'
  'numra_add_version_header(app HEADER version.h)'
  'numra_add_version_header: a target named "app" already exists. Choose a new name'
  'numra_version_header(tool HEADER version.h)'
  'numra_version_header: "tool" is a custom target, which compiles nothing'
  'numra_version_header(prebuilt HEADER version.h)'
  'numra_version_header: "prebuilt" is an imported target'
  'numra_version_header(missing HEADER version.h)'
  'numra_version_header: no target named "missing"'
  'numra_version_header(app HEADER version.h HEADER other.h)'
  'numra_version_header: HEADER is given 2 times; give it once'
  'numra_add_version_header("" HEADER version.h)'
  'numra_add_version_header: the target name is empty.'
  'numra_add_version_header(version HEADER version.h PREFIX app)'
  'numra_add_version_header: PREFIX must be an identifier that ends in _, such as APP_'
  'numra_add_version_header(version HEADER version.h RESET)'
  'RESET sets the numbers below the raised one to 0, so it goes with INCREMENT MAJOR or INCREMENT MINOR'
  'numra_add_version_header(version HEADER version.h FIRST 2.1)'
  'numra_add_version_header: FIRST must be three numbers from 0 to 65535, such as 2.1.0, not "2.1"'
  $'numra_version_header(app HEADER version.h ON_CHANGE)\nnumra_version_header(app2 HEADER version.h)'
  'FIRST or ON_CHANGE arguments (header target "app_numra_version_header"). Give every call for one header the same ones'
  'numra_add_version_header(version HEADER include/)'
  'numra_add_version_header: HEADER include/ names a directory; name the header file, as in include/version.h'
  'numra_add_version_header(version HEADER include//)'
  'numra_add_version_header: HEADER include// names a directory; name the header file, as in include/version.h'
)
for generator in Ninja "Unix Makefiles"; do
  for ((i = 0; i < ${#refusals[@]}; i += 2)); do
    refused "$generator" "${refusals[i]}" "${refusals[i + 1]}"
  done
done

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
# Two components' headers in one source: the library's names and guard
# carry its prefix, and its minor number rises with the build reset.
components() {  # generator
  local dir="$work/components-${1// /-}"
  mkdir -p "$dir/src"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(components C)' \
    'find_package(numra 1.0 REQUIRED)' \
    'numra_add_version_header(lib HEADER lib/version.h PREFIX LIB_ INCREMENT MINOR RESET)' \
    'numra_add_version_header(app HEADER app/version.h)' \
    'add_executable(both both.c)' 'target_link_libraries(both PRIVATE lib app)' >"$dir/src/CMakeLists.txt"
  mkdir -p "$dir/src/lib" "$dir/src/app"
  printf '%s\n' '#include <stdio.h>' '#include "../lib/version.h"' '#include "../app/version.h"' \
    'int main(void) { printf("lib %d.%d.%d app %d\n", LIB_VERSION_MAJOR, LIB_VERSION_MINOR,' \
    '  LIB_VERSION_BUILD, VERSION_BUILD); return 0; }' >"$dir/src/both.c"
  printf '#define LIB_VERSION_MAJOR\t1\n#define LIB_VERSION_MINOR\t0\n#define LIB_VERSION_BUILD\t7\n' \
    >"$dir/src/lib/version.h"
  cmake -S "$dir/src" -B "$dir/build" -G "$1" -DCMAKE_PREFIX_PATH="$work/prefix" >"$dir/log" 2>&1 ||
    { echo "FAIL: configure components"; cat "$dir/log"; failures=$((failures + 1)); return 1; }
  for expected in "lib 1.1.0 app 1" "lib 1.2.0 app 2"; do
    cmake --build "$dir/build" >>"$dir/log" 2>&1
    check "components, $1: $expected" "$("$dir/build/both")" "$expected"
  done
  check "components, $1: the library's guard" "$(grep -c '^#ifndef _LIB_VERSION_$' "$dir/src/lib/version.h")" 1
}
components Ninja

# A library that links the header target, installed and exported as the
# build-system guide has it (install(EXPORT)), and exported from its build
# tree (export(TARGETS)), as fmt does, each used by another project.
exported() {  # PRIVATE|PUBLIC STATIC|SHARED
  local dir="$work/exported-$1-$2"
  mkdir -p "$dir/lib" "$dir/user" "$dir/tree-user"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(numbered C)' \
    'find_package(numra 1.0 REQUIRED)' 'numra_add_version_header(version HEADER version.h)' \
    "add_library(numbered $2 numbered.c)" "target_link_libraries(numbered $1 version)" \
    'target_include_directories(numbered PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>' \
    '  $<INSTALL_INTERFACE:include>)' \
    'install(TARGETS numbered EXPORT numberedTargets ARCHIVE DESTINATION lib LIBRARY DESTINATION lib)' \
    'install(EXPORT numberedTargets NAMESPACE numbered:: DESTINATION lib/cmake/numbered)' \
    'install(FILES numberedConfig.cmake DESTINATION lib/cmake/numbered)' \
    'install(FILES include/numbered.h DESTINATION include)' \
    'export(TARGETS numbered NAMESPACE numbered:: FILE numberedConfig.cmake)' >"$dir/lib/CMakeLists.txt"
  printf '%s\n' 'include("${CMAKE_CURRENT_LIST_DIR}/numberedTargets.cmake")' >"$dir/lib/numberedConfig.cmake"
  mkdir -p "$dir/lib/include"
  printf '%s\n' 'int numbered_build(void);' >"$dir/lib/include/numbered.h"
  printf '%s\n' '#include <version.h>' '#include <numbered.h>' \
    'int numbered_build(void) { return VERSION_BUILD; }' >"$dir/lib/numbered.c"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(user C)' 'find_package(numbered REQUIRED)' \
    'add_executable(user user.c)' 'target_link_libraries(user PRIVATE numbered::numbered)' >"$dir/user/CMakeLists.txt"
  printf '%s\n' '#include <stdio.h>' '#include <numbered.h>' \
    'int main(void) { printf("%d\n", numbered_build()); return 0; }' >"$dir/user/user.c"
  cmake -S "$dir/lib" -B "$dir/lib/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >"$dir/log" 2>&1
  check "$1 $2 library that links the header target, exported both ways: configured" $? 0
  for round in 1 2; do
    cmake --build "$dir/lib/build" >>"$dir/log" 2>&1
    check "the exported library ($1 $2), build $round" $? 0
  done
  cmake --install "$dir/lib/build" --prefix "$dir/installed" >>"$dir/log" 2>&1
  check "the exported library ($1 $2): installed" $? 0
  check "the installed library ($1 $2) needs no header target" \
    "$(grep -c -E '(LINK_ONLY|[";:]version[">;]|numra_version_header)' "$dir/installed/lib/cmake/numbered/numberedTargets.cmake")" 0
  cmake -S "$dir/user" -B "$dir/user/build" -G Ninja -DCMAKE_PREFIX_PATH="$dir/installed" >>"$dir/log" 2>&1 &&
    cmake --build "$dir/user/build" >>"$dir/log" 2>&1
  check "a project that uses the installed library ($1 $2)" "$(LD_LIBRARY_PATH="$dir/installed/lib" "$dir/user/build/user")" 2
  cmake -S "$dir/user" -B "$dir/tree-user/build" -G Ninja -Dnumbered_DIR="$dir/lib/build" >>"$dir/log" 2>&1 &&
    cmake --build "$dir/tree-user/build" >>"$dir/log" 2>&1
  check "a project that uses the library's build tree ($1 $2)" "$("$dir/tree-user/build/user")" 2
  ((failures == 0)) || cat "$dir/log"
}
exported PRIVATE STATIC
exported PUBLIC STATIC
exported PRIVATE SHARED

# A project of one program, app, in "$1" (made anew), whose CMakeLists.txt
# ends with the lines given after it; app.c prints the header's numbers.
project_with() {  # dir cmake-line...
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(odd C)' "$@" >"$dir/CMakeLists.txt"
  cp "$source_dir/tests/consumer/app.c" "$dir/app.c"
}
# Configures "$1" into "$2" and builds it $3 times, printing what app prints
# after each build.
builds() {  # source build count [cmake arguments]
  local src=$1 bin=$2 count=$3 round
  shift 3
  cmake -S "$src" -B "$bin" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" "$@" >>"$work/odd.log" 2>&1 ||
    { echo "(configure failed)"; return; }
  for ((round = 0; round < count; round++)); do
    cmake --build "$bin" >>"$work/odd.log" 2>&1 || { echo "(build failed)"; return; }
    "$bin/app" | tr '\n' ' '
  done
}

# CI: NUMRA_BUILD_NUMBER is written as the build number, every build.
project_with "$work/ci/src" 'find_package(numra 1.0 REQUIRED)' 'add_executable(app app.c)' \
  'numra_version_header(app HEADER include/version.h FIRST 2.1.0)'
check "NUMRA_BUILD_NUMBER=41, a new header" "$(builds "$work/ci/src" "$work/ci/build" 2 -DNUMRA_BUILD_NUMBER=41)" \
  "2.1.41 2.1.41 "
check "NUMRA_BUILD_NUMBER: the header" "$(grep -c 'VERSION_BUILD.41$' "$work/ci/src/include/version.h")" 1
check "NUMRA_BUILD_NUMBER=42, the same build tree" "$(builds "$work/ci/src" "$work/ci/build" 1 -DNUMRA_BUILD_NUMBER=42)" \
  "2.1.42 "
check "NUMRA_BUILD_NUMBER unset: raising again" "$(builds "$work/ci/src" "$work/ci/build" 1 -UNUMRA_BUILD_NUMBER)" \
  "2.1.43 "
project_with "$work/ci-reset/src" 'find_package(numra 1.0 REQUIRED)' 'add_executable(app app.c)' \
  'numra_version_header(app HEADER version.h INCREMENT MINOR RESET ON_CHANGE)'
check "NUMRA_BUILD_NUMBER with INCREMENT MINOR RESET ON_CHANGE" \
  "$(builds "$work/ci-reset/src" "$work/ci-reset/build" 1 -DNUMRA_BUILD_NUMBER=7)" "0.0.7 "
output=$(cmake -S "$work/ci/src" -B "$work/ci/bad" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DNUMRA_BUILD_NUMBER=65536 2>&1)
check "NUMRA_BUILD_NUMBER=65536 is refused" "$? $(tr '\n' ' ' <<<"$output" | tr -s ' ' |
  grep -c -F 'NUMRA_BUILD_NUMBER must be a number from 0 to 65535')" "1 1"

# A release build where numra is not installed, from the guide's recipe:
# numra only where it is found, the committed header otherwise.
optional=('find_package(numra 1.0 QUIET NO_CMAKE_FIND_ROOT_PATH)' 'add_executable(app app.c)' 'if(numra_FOUND)'
  '  numra_version_header(app HEADER include/version.h)' 'else()'
  '  message(WARNING "numra not found: the header is compiled as committed; pass -Dnumra_DIR=<dir> or CMAKE_PREFIX_PATH")'
  '  target_include_directories(app PRIVATE include)   # the committed header, as it is' 'endif()')
project_with "$work/optional/src" "${optional[@]}"
mkdir -p "$work/optional/src/include"
printf '#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t27\n' >"$work/optional/src/include/version.h"
check "without numra: the committed header" \
  "$(builds "$work/optional/src" "$work/optional/none" 2 -DCMAKE_DISABLE_FIND_PACKAGE_numra=ON)" "1.4.27 1.4.27 "
check "without numra: configure warns, naming both ways to point at numra" \
  "$(tr '\n' ' ' <"$work/odd.log" | tr -s ' ' |
    grep -o -F 'numra not found: the header is compiled as committed; pass -Dnumra_DIR=<dir> or CMAKE_PREFIX_PATH' | wc -l)" 1
check "with numra, NUMRA_RAISE OFF: the committed header" \
  "$(builds "$work/optional/src" "$work/optional/off" 1 -DNUMRA_RAISE=OFF)" "1.4.27 "
check "with numra: raised" "$(builds "$work/optional/src" "$work/optional/on" 1)" "1.4.28 "

# The guide's forms: the header target linked with the plain signature;
# FIRST from the project's version with the build count in third place;
# a listed header whose edits raise under ON_CHANGE.
project_with "$work/plain/src" 'find_package(numra 1.0 REQUIRED NO_CMAKE_FIND_ROOT_PATH)' \
  'numra_add_version_header(version HEADER include/version.h)' 'add_executable(app app.c)' \
  'target_link_libraries(app m)' 'target_link_libraries(app version)'
check "the header target, linked with the plain signature" "$(builds "$work/plain/src" "$work/plain/build" 2)" \
  "0.0.1 0.0.2 "
project_with "$work/first-version/src" 'find_package(numra 1.0 REQUIRED)' 'add_executable(app app.c)' \
  'numra_version_header(app HEADER include/version.h FIRST ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0)'
sed -i 's/^project(odd C)$/project(odd VERSION 1.5.6 LANGUAGES C)/' "$work/first-version/src/CMakeLists.txt"
check "FIRST from the project's major and minor version" \
  "$(builds "$work/first-version/src" "$work/first-version/build" 2)" "1.5.1 1.5.2 "
project_with "$work/listed/src" 'find_package(numra 1.0 REQUIRED)' 'add_executable(app app.c)' \
  'target_sources(app PRIVATE include/app.h)' 'numra_version_header(app HEADER include/version.h ON_CHANGE)'
mkdir -p "$work/listed/src/include"
echo '/* the program'"'"'s own header */' >"$work/listed/src/include/app.h"
check "ON_CHANGE, a listed header: the first build" "$(builds "$work/listed/src" "$work/listed/build" 2)" \
  "0.0.1 0.0.1 "
sleep 1
touch "$work/listed/src/include/app.h"
cmake --build "$work/listed/build" >>"$work/odd.log" 2>&1
check "ON_CHANGE: an edit to a listed header raises" "$("$work/listed/build/app")" 0.0.2

# The README's release: the numbers set, then a build with raising off
# compiles them, where one with raising on compiles the next.
project_with "$work/set-release/src" 'find_package(numra 1.0 REQUIRED NO_CMAKE_FIND_ROOT_PATH)' \
  'add_executable(app app.c)' 'numra_version_header(app HEADER include/version.h)'
mkdir -p "$work/set-release/src/include"
"$work/prefix/bin/numra" -q --set 2.0.0 "$work/set-release/src/include/version.h"
check "a release after --set 2.0.0, raising off" \
  "$(builds "$work/set-release/src" "$work/set-release/off" 2 -DNUMRA_RAISE=OFF)" "2.0.0 2.0.0 "
check "and with raising on" "$(builds "$work/set-release/src" "$work/set-release/on" 1)" "2.0.1 "

# A header spelled through a link to its directory, included with quotes
# from beside it: every build compiles the number its raise wrote.
project_with "$work/link/src" 'find_package(numra 1.0 REQUIRED)' 'add_executable(app include/app.c)' \
  'numra_version_header(app HEADER lnk/version.h)'
mkdir -p "$work/link/src/include"
sed 's/<version.h>/"version.h"/' "$work/link/src/app.c" >"$work/link/src/include/app.c"
ln -s include "$work/link/src/lnk"
check "a header through a linked directory, under Ninja" "$(builds "$work/link/src" "$work/link/build" 3)" \
  "0.0.1 0.0.2 0.0.3 "

# A new header whose name is as long as a name may be.
long=$(printf 'v%.0s' {1..253}).h
project_with "$work/long/src" 'find_package(numra 1.0 REQUIRED)' 'add_executable(app app.c)' \
  "numra_version_header(app HEADER include/$long)"
sed -i "s/<version.h>/<$long>/" "$work/long/src/app.c"
check "a new header of 255 bytes" "$(builds "$work/long/src" "$work/long/build" 2)" "0.0.1 0.0.2 "

# ";" wherever CMake takes it: in the header's path, in the source
# directory, in a subdirectory's name, in NUMRA_EXECUTABLE's directory.
project_with "$work/semi/a;b/src" 'find_package(numra 1.0 REQUIRED)' 'add_executable(app app.c)' \
  'numra_version_header(app HEADER "in;clude/version.h")'
check "a ; in the source directory and in the header's path" \
  "$(builds "$work/semi/a;b/src" "$work/semi/build" 2)" "0.0.1 0.0.2 "
check "the header with ; in its path" "$(grep -c 'VERSION_BUILD.2$' "$work/semi/a;b/src/in;clude/version.h")" 1
project_with "$work/semi-on-change/src;x" 'find_package(numra 1.0 REQUIRED)' 'add_executable(app app.c)' \
  'numra_version_header(app HEADER "in;clude/version.h" ON_CHANGE)'
check "a ; in the paths, ON_CHANGE" \
  "$(builds "$work/semi-on-change/src;x" "$work/semi-on-change/build" 2)" "0.0.1 0.0.1 "
project_with "$work/semi-sub/src" 'find_package(numra 1.0 REQUIRED)' 'add_subdirectory("s;d")'
mkdir -p "$work/semi-sub/src/s;d"
mv "$work/semi-sub/src/app.c" "$work/semi-sub/src/s;d/"
printf '%s\n' 'add_executable(app app.c)' 'numra_version_header(app HEADER version.h)' \
  'set_target_properties(app PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})' >"$work/semi-sub/src/s;d/CMakeLists.txt"
check "a subdirectory named with ;" "$(timeout 120 bash -c "$(declare -f builds); work='$work'; builds '$work/semi-sub/src' '$work/semi-sub/build' 2")" "0.0.1 0.0.2 "
mkdir -p "$work/numra;bin"
cp "$work/prefix/bin/numra" "$work/numra;bin/numra"
project_with "$work/semi-exe/src" 'find_package(numra 1.0 REQUIRED)' 'add_executable(app app.c)' \
  'numra_version_header(app HEADER version.h)'
check "a ; in NUMRA_EXECUTABLE's directory" \
  "$(builds "$work/semi-exe/src" "$work/semi-exe/build" 2 "-DNUMRA_EXECUTABLE=$work/numra\;bin/numra")" "0.0.1 0.0.2 "
project_with "$work/hash/src" 'find_package(numra 1.0 REQUIRED)' 'add_executable(app app.c)' \
  'numra_version_header(app HEADER version.h)'
output=$(cmake -S "$work/hash/src" -B "$work/hash/build#1" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" 2>&1)
check "a # in the build directory's path is refused, saying why" "$? $(tr '\n' ' ' <<<"$output" | tr -s ' ' |
  grep -c -F 'CMake takes no "#" in the path of a file that a build step makes')" "1 1"
((failures == 0)) || cat "$work/odd.log"

# The state of a tree: every file's name, size, mode and contents.
snapshot() {
  (cd "$1" && find . -path ./build -prune -o -printf '%p %s %m\n' | sort && find . -path ./build -prune -o -type f -print0 | sort -z | xargs -0 md5sum)
}

# NUMRA_RAISE=OFF: the header as it is, for release and distribution builds.
release() {  # generator
  local name="release-${1// /-}"
  local src="$work/$name/src" log="$work/$name.log" before build_log
  mkdir -p "$work/$name"
  cp -r "$source_dir/tests/consumer" "$src"
  mkdir "$src/include"
  printf '#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t27\n' >"$src/include/version.h"
  before=$(snapshot "$src")
  for bin in "$work/$name/one" "$work/$name/two"; do
    cmake -S "$src" -B "$bin" -G "$1" -DCMAKE_PREFIX_PATH="$work/prefix" -DNUMRA_RAISE=OFF >>"$log" 2>&1 &&
      build_log=$(cmake --build "$bin" 2>&1)
    echo "$build_log" >>"$log"
    check "$name: no raise" "$(grep -c Raising <<<"$build_log")" 0
    check "$name: the header's number" "$("$bin/app")" 1.4.27
  done
  check "$name: the same binary from two build trees" "$(cmp "$work/$name/one/app" "$work/$name/two/app" && echo same)" same
  cmake --build "$work/$name/one" >>"$log" 2>&1
  check "$name: the source tree is untouched" "$(snapshot "$src")" "$before"
  # A pull that brings another header, with a frame of its own, which the
  # copies of either mode carry, and each mode takes for a copy.
  printf '// SPDX-License-Identifier: MIT\n#pragma once\n\n#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t5\n#define VERSION_BUILD\t0\n\n/* the end */\n' >"$src/include/version.h"
  cmake --build "$work/$name/one" >>"$log" 2>&1
  check "$name: the copy follows the header" "$("$work/$name/one/app")" 1.5.0
  local copy
  copy=$(find "$work/$name/one" -path '*numra_version_header*' -name version.h)
  check "$name: the copy carries the mark" "$(head -n 1 "$copy")" \
    '/* Written by numra --copy-to; edit the header it copies, not this file. */'
  # One build tree switched to raising and back: each build compiles the
  # header as the last one left it.
  cmake -S "$src" -B "$work/$name/one" -DNUMRA_RAISE=ON >>"$log" 2>&1
  cmake --build "$work/$name/one" >>"$log" 2>&1
  check "$name: raised once switched on" "$("$work/$name/one/app")" 1.5.1
  cmake -S "$src" -B "$work/$name/one" -DNUMRA_RAISE=OFF >>"$log" 2>&1
  cmake --build "$work/$name/one" >>"$log" 2>&1
  check "$name: as it is once switched off" "$("$work/$name/one/app")" 1.5.1
  cmake -S "$src" -B "$work/$name/one" -DNUMRA_RAISE=ON >>"$log" 2>&1
  cmake --build "$work/$name/one" >>"$log" 2>&1
  check "$name: raised again once switched on" "$("$work/$name/one/app")" 1.5.2
  check "$name: the frame is kept" "$(head -n 3 "$src/include/version.h" | tr '\n' ' ')$(tail -n 1 "$src/include/version.h")" \
    "// SPDX-License-Identifier: MIT #pragma once  /* the end */"
  # A build tree whose copy an earlier numra wrote without the mark.
  copy=$(find "$work/$name/one" -path '*numra_version_header*' -not -path '*-as-is*' -name version.h)
  tail -n +2 "$copy" >"$copy.old" && mv "$copy.old" "$copy"
  cmake -S "$src" -B "$work/$name/one" >>"$log" 2>&1
  cmake --build "$work/$name/one" >>"$log" 2>&1
  check "$name: an unmarked copy is made again" "$("$work/$name/one/app") $(head -c 9 "$copy")" "1.5.3 /* Writte"
  rm -r "$src/include"
  local output
  output=$(cmake -S "$src" -B "$work/$name/three" -G "$1" -DCMAKE_PREFIX_PATH="$work/prefix" -DNUMRA_RAISE=OFF 2>&1)
  check "$name: a missing header stops configure" "$? $(tr '\n' ' ' <<<"$output" | tr -s ' ' |
    grep -c -F 'Commit the header, or build with raising on (-DNUMRA_RAISE=ON)')" "1 1"
  check "$name: and makes no directory for it" "$(ls "$src/include" 2>&1 >/dev/null | grep -c 'No such')" 1
}
release Ninja
release "Unix Makefiles"

# FIRST: where a header that does not exist yet starts; the first build's
# raise applies on top.
first() {
  local src="$work/first/src" bin="$work/first/build"
  mkdir -p "$work/first"
  cp -r "$source_dir/tests/consumer" "$src"
  cmake -S "$src" -B "$bin" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" "-DVERSION_ARGUMENTS=FIRST;2.1.0" \
    >"$work/first.log" 2>&1
  for expected in 2.1.1 2.1.2; do
    cmake --build "$bin" >>"$work/first.log" 2>&1
    check "FIRST 2.1.0: $expected" "$("$bin/app")" "$expected"
  done
}
first

# ON_CHANGE: a build with nothing to do does nothing, and raises nothing.
on_change() {  # generator
  local name="on-change-${1// /-}"
  local src="$work/$name/src" bin="$work/$name/build" log="$work/$name.log" build_log
  local header="$src/include/version.h"
  mkdir -p "$work/$name"
  cp -r "$source_dir/tests/consumer" "$src"
  cmake -S "$src" -B "$bin" -G "$1" -DCMAKE_PREFIX_PATH="$work/prefix" -DVERSION_ARGUMENTS=ON_CHANGE >"$log" 2>&1
  cmake --build "$bin" >>"$log" 2>&1
  check "$name: first build" "$("$bin/app")" 0.0.1
  build_log=$(cmake --build "$bin" 2>&1)
  echo "$build_log" >>"$log"
  if [[ $1 == Ninja ]]; then
    check "$name: nothing changed, nothing done" "$(grep -c 'ninja: no work to do' <<<"$build_log")" 1
  else
    check "$name: nothing changed, nothing done" "$(grep -c -E 'Raising|Building|Linking' <<<"$build_log")" 0
  fi
  check "$name: nothing changed, nothing raised" "$(grep -c 'VERSION_BUILD.1$' "$header")" 1
  touch "$src/other.c"
  cmake --build "$bin" >>"$log" 2>&1
  check "$name: a change elsewhere raises nothing" "$(grep -c 'VERSION_BUILD.1$' "$header")" 1
  touch "$src/app.c"
  cmake --build "$bin" >>"$log" 2>&1
  check "$name: a changed source raises" "$("$bin/app")" 0.0.2
  cmake --build "$bin" --target clean >>"$log" 2>&1
  cmake --build "$bin" >>"$log" 2>&1
  check "$name: clean keeps the header, the build after it raises" "$("$bin/app")" 0.0.3
}
on_change Ninja
on_change "Unix Makefiles"

# Three build trees of one source tree, building at once: each compiles the
# number that its own raise wrote.
shared() {
  local src="$work/shared/src" round bin numbers
  mkdir -p "$work/shared"
  cp -r "$source_dir/tests/consumer" "$src"
  for bin in one two three; do
    cmake -S "$src" -B "$work/shared/$bin" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >>"$work/shared.log" 2>&1
  done
  for round in 1 2 3; do
    for bin in one two three; do
      cmake --build "$work/shared/$bin" >>"$work/shared.log" 2>&1 &
    done
    wait
    numbers=$(for bin in one two three; do "$work/shared/$bin/app"; done | sort -u | wc -l)
    check "shared header, round $round: three distinct numbers" "$numbers" 3
    check "shared header, round $round: raised by three" \
      "$(grep -c "VERSION_BUILD.$((round * 3))\$" "$src/include/version.h")" 1
  done
}
shared

programs programs-ninja Ninja
programs programs-make "Unix Makefiles"
programs programs-multi "Ninja Multi-Config"
guest subdirectory-ninja Ninja "$source_dir" -DNUMRA_SOURCE_DIR="$source_dir"
guest subdirectory-make "Unix Makefiles" "$source_dir" -DNUMRA_SOURCE_DIR="$source_dir"
for generator in Ninja "Unix Makefiles"; do
  guest "fetch-${generator// /-}" "$generator" "$work/fetch-${generator// /-}/build/_deps/numra-src" \
    -DNUMRA_FETCH_REPOSITORY="$repository" -DNUMRA_FETCH_TAG="$tag"
done

# Cross builds, faked with CMAKE_SYSTEM_NAME, where numra::numra is a program
# for the target machine: it runs under the emulator, a numra named by
# NUMRA_EXECUTABLE replaces it, and with neither configure refuses.
printf '#!/bin/sh\necho "$*" >>"$0.runs"\nexec "%s" "$@"\n' "$work/prefix/bin/numra" >"$work/host-numra"
printf '#!/bin/sh\necho "$1" >>"$0.runs"\nexec "$@"\n' >"$work/emulator"
# A package whose numra this machine cannot run (no execute bit), and an
# "emulator" that can (through sh).
cp -r "$work/prefix" "$work/foreign"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$work/prefix/bin/numra" >"$work/foreign/bin/numra"
chmod 644 "$work/foreign/bin/numra"
printf '#!/bin/sh\necho "$1" >>"$0.runs"\nexec sh "$@"\n' >"$work/sh-emulator"
chmod +x "$work/host-numra" "$work/emulator" "$work/sh-emulator"
runs() {  # wrapper: how many runs it logged since the last call
  cat "$1.runs" 2>/dev/null | wc -l
  rm -f "$1.runs"
}
cross_refused() {  # name generator [extra cmake arguments]
  local name=$1 generator=$2 output status
  shift 2
  mkdir -p "$work/$name"
  cp -r "$source_dir/tests/consumer" "$work/$name/src"
  output=$(cmake -S "$work/$name/src" -B "$work/$name/build" -G "$generator" -DCMAKE_SYSTEM_NAME=Linux "$@" 2>&1)
  status=$?
  output=$(tr '\n' ' ' <<<"$output" | tr -s ' ')
  check "$name: refused, naming both ways out" \
    "$status $(grep -c -F 'set NUMRA_EXECUTABLE to a numra that runs on the build machine' <<<"$output")$(
      grep -c -F 'or set CMAKE_CROSSCOMPILING_EMULATOR to a program' <<<"$output")" "1 11"
}
for generator in Ninja "Unix Makefiles"; do
  g=${generator// /-}
  for from in subdirectory package; do
    numra=(-DNUMRA_SOURCE_DIR="$source_dir")
    [[ $from == package ]] && numra=(-DCMAKE_PREFIX_PATH="$work/prefix")
    consume "cross-emulator-$from-$g" "$generator" -DCMAKE_SYSTEM_NAME=Linux "${numra[@]}" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$work/emulator"
    if [[ $from == package ]]; then
      # The installed numra runs here, so it runs as it is.
      check "cross-emulator-$from-$g: the installed numra ran without the emulator" "$(runs "$work/emulator")" 0
      consume "cross-$from-$g" "$generator" -DCMAKE_SYSTEM_NAME=Linux "${numra[@]}"
    else
      cross_refused "cross-$from-$g" "$generator" "${numra[@]}"
      check "cross-emulator-$from-$g: numra ran under the emulator" "$(runs "$work/emulator")" 4
    fi
  done
  # An installed numra that cannot run here goes through the emulator, and
  # without one configure refuses.
  cross_refused "cross-foreign-package-$g" "$generator" -DCMAKE_PREFIX_PATH="$work/foreign"
  consume "cross-foreign-package-$g" "$generator" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_PREFIX_PATH="$work/foreign" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$work/sh-emulator"
  check "cross-foreign-package-$g: numra ran under the emulator" "$(runs "$work/sh-emulator")" 4
  consume "cross-host-numra-$g" "$generator" -DCMAKE_SYSTEM_NAME=Linux -DNUMRA_SOURCE_DIR="$source_dir" \
    -DNUMRA_EXECUTABLE="$work/host-numra"
  check "cross-host-numra-$g: NUMRA_EXECUTABLE ran" "$(runs "$work/host-numra")" 4
  check "cross-host-numra-$g: no numra built for the target" \
    "$(ls "$work/cross-host-numra-$g/build/numra/numra" 2>/dev/null)" ""
  consume "host-numra-$g" "$generator" -DCMAKE_PREFIX_PATH="$work/prefix" -DNUMRA_EXECUTABLE="$work/host-numra"
  check "host-numra-$g: NUMRA_EXECUTABLE replaces numra::numra" "$(runs "$work/host-numra")" 4
done


# A consumer cross-built for i686 with Debian's toolchain, whose emulator
# (qemu-i386-static) cannot run the installed x86-64 numra: numra runs as
# it is. The toolchain file is one as projects write them, which finds
# libraries, headers and packages only below the target's root: the
# README's find_package() finds numra through CMAKE_PREFIX_PATH all the
# same, and the guide's fallback says it where numra is not found.
# Skipped where the cross compiler or qemu-user is missing.
if [[ $(uname -m) == x86_64 ]] && command -v i686-linux-gnu-gcc >/dev/null && command -v qemu-i386-static >/dev/null; then
  printf '%s\n' 'set(CMAKE_SYSTEM_NAME Linux)' 'set(CMAKE_SYSTEM_PROCESSOR i686)' \
    'set(CMAKE_C_COMPILER i686-linux-gnu-gcc)' 'set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)' \
    'set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)' 'set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)' \
    'set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)' 'set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)' \
    'set(CMAKE_EXE_LINKER_FLAGS_INIT -static)' 'set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static)' \
    >"$work/i686.cmake"
  consume cross-i686 Ninja -DCMAKE_TOOLCHAIN_FILE="$work/i686.cmake" -DCMAKE_PREFIX_PATH="$work/prefix"
  check "cross-i686: the app is a 32-bit program" "$(od -An -tx1 -j4 -N1 "$work/cross-i686/build/app" | tr -d ' ')" 01
  output=$(cmake -S "$work/optional/src" -B "$work/optional/i686" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/i686.cmake" \
    -DCMAKE_PREFIX_PATH="$work/prefix" 2>&1)
  check "cross-i686, the guide's fallback: numra found" "$? $(grep -c 'numra not found' <<<"$output")" "0 0"
  output=$(cmake -S "$work/optional/src" -B "$work/optional/i686-none" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/i686.cmake" \
    -DCMAKE_DISABLE_FIND_PACKAGE_numra=ON 2>&1)
  check "cross-i686, the guide's fallback without numra: the warning" \
    "$(tr '\n' ' ' <<<"$output" | tr -s ' ' | grep -c -F 'numra not found: the header is compiled as committed; pass -Dnumra_DIR=')" 1
else
  echo "cross-i686 not run: it needs an x86-64 machine, i686-linux-gnu-gcc and qemu-i386-static"
fi

summary
