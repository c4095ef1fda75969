#!/usr/bin/env bash
# A client whose source tree cannot be written: configure refuses a header in
# it and names the way out, a header in the build tree, which then works. A
# header that exists there and may itself be written is taken: numra
# rewrites it in place.
# Root is not stopped by permission bits, so as root the tree is a read-only
# bind mount, made in a mount namespace of the test's own; anyone else gets
# a tree without write bits.
# Usage: cmake_readonly_test.sh BUILD_DIR SOURCE_DIR
set -u
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
command -v make >/dev/null || { echo "skipped: make is not installed (the Unix Makefiles case)"; exit 77; }
if ((EUID == 0)) && ! command -v mount >/dev/null; then
  echo "skipped: a read-only tree as root needs a bind mount, and mount is not installed"
  exit 77
fi
if ((EUID == 0)) && [[ -z ${NUMRA_TEST_MOUNT_NAMESPACE:-} ]]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "skipped: a read-only tree as root needs a bind mount in a new mount namespace, and unshare --mount failed"
    exit 77
  fi
  NUMRA_TEST_MOUNT_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
work=$(mktemp -d)
trap 'umount "$work/src/kept/version.h" 2>/dev/null; umount "$work/src" 2>/dev/null; chmod -R u+w "$work"; rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null || exit 1
mkdir -p "$work/src/kept" "$work/writable"
cp -r "$source_dir/tests/consumer/." "$work/src/"
header=$'#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t27\n'
printf '%s' "$header" >"$work/src/kept/version.h"
printf '%s' "$header" >"$work/writable/version.h"
if ((EUID == 0)); then
  if ! { mount --bind "$work/src" "$work/src" && mount -o remount,ro,bind "$work/src"; }; then
    echo "skipped: a read-only tree as root needs a read-only bind mount, and mount failed"
    exit 77
  fi
  # A header that may be written in the read-only tree: a file bound there.
  mount --bind "$work/writable/version.h" "$work/src/kept/version.h" || exit 1
else
  chmod -R a-w "$work/src"
  chmod u+w "$work/src/kept/version.h"
fi
check "the tree is read-only" "$(touch "$work/src/probe" 2>/dev/null && echo writable)" ""

for generator in Ninja "Unix Makefiles"; do
  bin="$work/build-${generator// /-}"
  # A header in a missing directory, and one in a directory that exists.
  for header in include/version.h version.h; do
    output=$(cmake -S "$work/src" -B "$bin" -G "$generator" -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DVERSION_HEADER="$header" 2>&1)
    status=$?
    output=$(tr '\n' ' ' <<<"$output" | tr -s ' ')
    check "$generator, HEADER $header: refused" "$status" 1
    check "$generator, HEADER $header: names the way out" \
      "$(grep -c -F "Keep the header in the build tree instead, as in HEADER \${CMAKE_BINARY_DIR}/version.h" <<<"$output")" 1
  done
  rm -rf "$bin"
  cmake -S "$work/src" -B "$bin" -G "$generator" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DVERSION_HEADER="$bin/include/version.h" >"$work/log" 2>&1 || { echo "FAIL: configure"; cat "$work/log"; }
  for expected in 1 2; do
    cmake --build "$bin" >>"$work/log" 2>&1 || { echo "FAIL: build"; cat "$work/log"; }
    check "$generator, header in the build tree: build $expected" "$("$bin/app")" "0.0.$expected"
  done
done

# A header that may be written, in a directory that may not.
bin="$work/build-kept"
cmake -S "$work/src" -B "$bin" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DVERSION_HEADER=kept/version.h >"$work/log" 2>&1
check "a writable header in a read-only directory: configured" "$?" 0
cmake --build "$bin" >>"$work/log" 2>&1
check "a writable header in a read-only directory: raised in place" "$("$bin/app")" "1.4.28"

summary
