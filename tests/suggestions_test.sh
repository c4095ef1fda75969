#!/usr/bin/env bash
# numra's way forward for each kind of refused file, followed as printed:
# the command run (numbers put in for placeholders), the header it makes
# included where the definitions stood, or from a separate source for a
# file refused at a code line, a template configured, then compiled with
# gcc; the numbers are those the file defined, 0 for one it did not define,
# and the new header is one numra raises. The refused file keeps its
# bytes until the command is run.
# Usage: suggestions_test.sh NUMRA
set -u
numra=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source "$(dirname "$0")/check.sh"
source "$(dirname "$0")/way_forward.sh"
command -v gcc >/dev/null || { echo "skipped: gcc is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A template configured as CMake's configure_file does, with CMake where
# it is installed; the numbers' variables are 1, 4 and 27.
configure() { # DIR FILE: prints the configured header's name
  local dir=$1 in=$2 out=${2%.in}
  if command -v cmake >/dev/null; then
    cat >"$dir.scratch/configure.cmake" <<'EOF'
set(V_MAJOR 1)
set(V_MINOR 4)
set(V_BUILD 27)
configure_file(${IN} ${OUT} @ONLY)
EOF
    cmake -DIN="$dir/$in" -DOUT="$dir/$out" -P "$dir.scratch/configure.cmake" >&2
  else
    sed -E 's/^#cmakedefine /#define /; s/@V_MAJOR@/1/g; s/@V_MINOR@/4/g; s/@V_BUILD@/27/g' \
      "$dir/$in" >"$dir/$out"
  fi
  echo "$out"
}

numra_header=$'#ifndef _VERSION_\n#define _VERSION_\n\n#define VERSION_MAJOR\t1\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t27\n'
# Each row: the kind, the file's name, its text, the numbers where gcc
# cannot give them (a template), and the function that configures it.
rows=(
  "extended numra header|x.h|${numra_header}#define VERSION_STRING \"1.4.27\"
"$'\n#endif /* _VERSION_ */\n'"||"
  "MAJOR, MINOR and PATCH|uv_version.h|#ifndef UV_VERSION_H
#define UV_VERSION_H
/*
 * Bump UV_VERSION_MAJOR or UV_VERSION_MINOR for an ABI change (but
 * not UV_VERSION_PATCH.)
 */
#define UV_VERSION_MAJOR 1
#define UV_VERSION_MINOR 44
#define UV_VERSION_PATCH 2
#define UV_VERSION_HEX ((UV_VERSION_MAJOR << 16) + (UV_VERSION_MINOR << 8) + UV_VERSION_PATCH)
#endif /* UV_VERSION_H */
||"
  "#cmakedefine template|version.h.in|#ifndef APP_VERSION_H
#define APP_VERSION_H
#cmakedefine VERSION_MAJOR @V_MAJOR@
#cmakedefine VERSION_MINOR @V_MINOR@
#cmakedefine VERSION_BUILD @V_BUILD@
#endif
|1 4 27|configure"
  "@VAR@ template|config.h.in|#pragma once
#define APP_VERSION_MAJOR @V_MAJOR@
#define APP_VERSION_MINOR @V_MINOR@
#define APP_VERSION_BUILD @V_BUILD@
|1 4 27|configure"
  "template without a field|app.h.in|#pragma once
#define APP_VERSION \"@V_MAJOR@.@V_MINOR@.@V_BUILD@\"
|1 4 27|configure"
  "CR-only line ends|v.h|${numra_header//$'\n'/$'\r'}"$'\r#endif /* _VERSION_ */\r'"||"
  "value refused by the literal rule|lit.h|#ifndef LIT_H
#define LIT_H
#define VERSION_MAJOR 1
#define VERSION_MINOR 4
#define VERSION_BUILD (1 << 4)
#endif
||"
  "trigraph|tri.h|#ifndef TRI_H
#define TRI_H
#define VERSION_MAJOR 1
#define VERSION_MINOR 4
#define VERSION_BUILD 0x1B /* ??/ */
#endif
||"
  "line splice inside a name|splice.h|#ifndef SPLICE_H
#define SPLICE_H
#define VERSION_\\
MAJOR 1
#define VERSION_MINOR 4
#define VERSION_BUILD 27
#endif
||"
  "line splice inside the word define|define.h|#ifndef DEFINE_H
#define DEFINE_H
#define VERSION_MAJOR 1
#def\\
ine VERSION_MINOR 4
#define VERSION_BUILD 27
#endif
||"
  "code line before the definitions|lib.h|#ifndef LIB_H
#define LIB_H
typedef int lib_status;
#define LIB_VERSION_MAJOR 2
#define LIB_VERSION_MINOR 7
#define LIB_VERSION_BUILD 3
lib_status lib_init(void);
#endif
||"
  "code line after the definitions|api.h|#ifndef API_H
#define API_H
#define API_VERSION_MAJOR 3
#define API_VERSION_MINOR 0
#define API_VERSION_BUILD 12
int api_version(void);
#endif
||"
)

n=0
for row in "${rows[@]}"; do
  IFS='|' read -r -d '' kind file text follow_want follow_configure <<<"$row"
  follow_configure=${follow_configure%$'\n'}
  n=$((n + 1))
  dir="$work/$n"
  mkdir "$dir"
  printf '%s' "$text" >"$dir/$file"
  cp "$dir/$file" "$work/$n.original"
  out=$(cd "$dir" && "$numra" "$file" -incbuild 2>"$work/err")
  rc=$?
  err=$(cat "$work/err")
  echo "$kind ($file): exit $rc: $(grep -m1 -E '^Line [0-9]+ of ' <<<"$out")"
  check "$kind: refused" "$rc" 1
  ((rc == 1)) || continue
  check "$kind: a refusal names the line" "$(grep -cE '^Line [0-9]+ of "'"$file"'"' <<<"$out")" 1
  check "$kind: stderr has numra's lines" "$(grep -cE '^numra: ' <<<"$err" | sed 's/^[1-9][0-9]*$/some/')" some
  check "$kind: the refused file keeps its bytes" "$(cmp "$work/$n.original" "$dir/$file" 2>&1)" ""
  follow_flags=() follow_with_original=1
  follow "$kind" "$dir" "$file" "$out" "$err"
done
summary
