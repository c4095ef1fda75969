#!/usr/bin/env bash
# cmake/wine-run.sh, the emulator of the Windows build, with a wine of the
# test's own: a test program that exits 0 without printing its test's
# result, or an empty list of its tests, fails, as where wine could not
# start it; one that prints them, or fails, keeps its status; anything else
# is passed through as it is.
# Usage: wine_run_test.sh SOURCE_DIR
set -u
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

# The stand-in wine prints $FAKE_OUTPUT and exits $FAKE_STATUS.
mkdir "$work/bin" "$work/prefix"
printf '#!/bin/sh\nprintf "%%b" "$FAKE_OUTPUT"\nexit "$FAKE_STATUS"\n' >"$work/bin/wine"
chmod +x "$work/bin/wine"
touch "$work/prefix/.numra-ready"
run() {  # output status arguments...
  FAKE_OUTPUT=$1 FAKE_STATUS=$2 PATH="$work/bin:$PATH" WINEPREFIX="$work/prefix" \
    sh "$source_dir/cmake/wine-run.sh" "$work/tests.exe" "${@:3}" >/dev/null 2>&1
  echo $?
}
filter=--gtest_filter=Suite.Test
cases=(
  "nothing printed, exit 0||0|$filter|1"
  "the test passed|[ RUN      ] Suite.Test\r\n[       OK ] Suite.Test (1 ms)\r\n|0|$filter|0"
  "the test skipped|[ RUN      ] Suite.Test\n[  SKIPPED ] Suite.Test (0 ms)\n|0|$filter|0"
  "the test failed|[  FAILED  ] Suite.Test (1 ms)\n|1|$filter|1"
  "a crash after the result|[       OK ] Suite.Test (1 ms)\n|3|$filter|3"
  "an empty list of tests||0|--gtest_list_tests|1"
  "a list of tests|Suite.\r\n  Test\r\n|0|--gtest_list_tests|0"
  "no test: as it is||0|--version|0"
  "no test, failing: as it is||2|--version|2"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what output status argument want <<<"$c"
  check "$what" "$(run "$output" "$status" "$argument")" "$want"
done
summary
