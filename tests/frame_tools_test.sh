#!/usr/bin/env bash
# A project's own lines around the numbers survive a raise: headers that
# open with SPDX lines or with `// clang-format off` pass `reuse lint` and
# `clang-format --dry-run -Werror` before a raise, after it and after a
# second one, and everything before the first definition and after the last
# keeps its bytes.
# Usage: frame_tools_test.sh NUMRA
set -u
numra=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source "$(dirname "$0")/check.sh"
for tool in reuse clang-format; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the tools say of a directory: nothing where both are content.
lint() { # DIR FILE
  local out
  out=$(reuse --root "$1" lint 2>&1) ||
    printf 'reuse lint: %s\n' "$(grep -E '^\* /|^# [A-Z]' <<<"$out")"
  out=$(cd "$1" && clang-format --style=LLVM --dry-run -Werror "$2" 2>&1) ||
    printf 'clang-format: %s\n' "$out"
}
# The licence text itself: `reuse download` would need the network.
licence() {
  mkdir -p "$1/LICENSES"
  cat >"$1/LICENSES/MIT.txt" <<'EOF'
MIT License

Copyright (c) <year> <copyright holders>

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in
all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
EOF
}

# The tools are not content by default: without the SPDX lines reuse
# objects, and without `// clang-format off` clang-format objects to the
# tab numra writes. Otherwise the checks below would prove nothing.
mkdir "$work/control"
licence "$work/control"
printf '#define VERSION_MAJOR\t1\n' >"$work/control/bare.h"
said=$(lint "$work/control" bare.h)
[[ $said == *"reuse lint:"* ]] || { echo "FAIL: reuse lint passes a file without SPDX lines"; exit 1; }
[[ $said == *"clang-format:"* ]] || { echo "FAIL: clang-format passes a tab after a #define"; exit 1; }

# Each row: the name, the prefix of the fields, the frame before the first
# definition, the definitions as the file has them, the frame after the
# last, the line end, "guard" where the file has none, so that numra puts
# its own around its lines, and "warns" where the first run drops a
# comment between the definitions and says so. The frames are written
# with \n; a CRLF row has them converted.
spdx_c='// SPDX-FileCopyrightText: 2024 Jane Doe <jane@example.com>
// SPDX-License-Identifier: MIT
// clang-format off
'
spdx_block='/*
 * SPDX-FileCopyrightText: 2024 Example Ltd
 *
 * SPDX-License-Identifier: MIT
 */
'
rows=(
  "spdx_guard||${spdx_c}
#ifndef EXAMPLE_VERSION_H
#define EXAMPLE_VERSION_H

|#define VERSION_MAJOR 1
#define VERSION_MINOR 4
#define VERSION_BUILD 27
|
#endif // EXAMPLE_VERSION_H
// after the guard
|lf"
  "clang_format_off_first|APP_|// clang-format off
${spdx_block}#pragma once

/**
 * @file
 * The numbers of the app, raised by each build.
 */
|#define APP_VERSION_MAJOR	1
#define APP_VERSION_MINOR	4
#define APP_VERSION_BUILD	27
||lf"
  "spdx_if_defined||${spdx_block}// clang-format off
#if !defined(LIB_VERSION_H)
#define LIB_VERSION_H 1
|#define VERSION_MAJOR (1)
#define VERSION_MINOR 4u
#define VERSION_BUILD 27
|#endif /* LIB_VERSION_H */
|crlf"
  "spdx_no_guard|APP_|${spdx_c}
|#define APP_VERSION_MAJOR 1
#define APP_VERSION_MINOR 4
#define APP_VERSION_BUILD 27
||lf|guard"
  "bom_spdx||"$'\xef\xbb\xbf'"${spdx_c}#ifndef BOM_VERSION_H
#define BOM_VERSION_H
|#define VERSION_MAJOR 1
#define VERSION_MINOR 4
#define VERSION_BUILD 27
|#endif
|lf"
  "comment_between||${spdx_c}#ifndef NOTE_VERSION_H
#define NOTE_VERSION_H
|#define VERSION_MAJOR 1
/* Raised by each build: */
#define VERSION_MINOR 4
#define VERSION_BUILD 27 // the build
|#endif
|lf||warns"
)
# Each step: numra's options before and after the header, the numbers it
# leaves, and the answers to the dialogue (where no option names the
# numbers), a line each.
steps=("|-incbuild|1 4 28|" "|-incbuild|1 4 29|" "--set 2.0.5||2 0 5|" "||3 1 0|3 1 0")

for row in "${rows[@]}"; do
  IFS='|' read -r -d '' name prefix head defs tail ending guard warns <<<"$row"
  ending=${ending%$'\n'} guard=${guard%$'\n'} warns=${warns%$'\n'}
  dir="$work/$name"
  mkdir "$dir"
  licence "$dir"
  eol=$'\n'
  if [[ $ending == crlf ]]; then
    eol=$'\r\n'
    head=${head//$'\n'/$'\r\n'} defs=${defs//$'\n'/$'\r\n'} tail=${tail//$'\n'/$'\r\n'}
  fi
  printf '%s' "$head$defs$tail" >"$dir/version.h"
  check "$name: the tools before a raise" "$(lint "$dir" version.h)" ""
  first=1
  for step in "${steps[@]}"; do
    IFS='|' read -r before after numbers answers <<<"$step"
    read -r major minor build <<<"$numbers"
    at="${before:-${after:-the dialogue}} to $major.$minor.$build"
    # What numra says on stderr; the dialogue's questions go to stdout.
    # shellcheck disable=SC2086
    out=$(cd "$dir" && tr ' ' '\n' <<<"$answers" | "$numra" -q $before version.h $after 2>&1 >/dev/null)
    rc=$?
    if [[ $warns == warns ]] && ((first)); then
      check "$name: numra warns of the dropped comment, $at" \
        "$rc:$(grep -cE '^numra: warning:' <<<"$out" | sed 's/^[1-9][0-9]*$/some/'):$(grep -vE '^numra: warning:' <<<"$out")" "0:some:"
    else
      check "$name: numra, $at (exit and output)" "$rc:$out" "0:"
    fi
    first=0
    lines="#define ${prefix}VERSION_MAJOR	$major$eol#define ${prefix}VERSION_MINOR	$minor$eol#define ${prefix}VERSION_BUILD	$build$eol"
    if [[ $guard == guard ]]; then
      lines="#ifndef _${prefix}VERSION_$eol#define _${prefix}VERSION_$eol$eol$lines$eol#endif /* _${prefix}VERSION_ */$eol"
    fi
    want="$head$lines$tail"
    printf '%s' "$want" >"$work/want.h"
    # A difference shown as characters, so that a CR, a tab or a last newline shows.
    check "$name: the frame kept and numra's lines between it, $at" \
      "$(cmp -s "$work/want.h" "$dir/version.h" || diff <(od -An -c "$work/want.h") <(od -An -c "$dir/version.h") | head -20)" ""
    check "$name: the tools after $at" "$(lint "$dir" version.h)" ""
    check "$name: nothing but the header and the licence left in the directory" \
      "$(cd "$dir" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')" "./LICENSES ./LICENSES/MIT.txt ./version.h "
  done
done
summary
