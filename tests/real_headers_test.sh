#!/usr/bin/env bash
# Real version headers: those of libzstd-dev, libhiredis-dev, libuv1-dev and
# libharfbuzz-dev, and every *version*.h under /usr/include. Each is copied
# into a directory of its own and raised with -incbuild there. A file numra
# refuses keeps its bytes, and the way forward printed on stderr works as
# printed: the command run, the new header included where the definitions
# stood (or, for a refusal at a code line or a file without numra's names,
# from a separate source), compiled with gcc, gives the numbers the file
# defines under numra's names, and 0 for each that the suggestion says is
# not defined. A file numra rewrites loses nothing the compiler sees: gcc -E
# -dM before and after differ only in the three fields' values.
# Usage: real_headers_test.sh NUMRA
set -u
numra=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source "$(dirname "$0")/check.sh"
source "$(dirname "$0")/way_forward.sh"
command -v gcc >/dev/null || { echo "skipped: gcc is not installed"; exit 77; }
dev_headers=(/usr/include/zstd.h /usr/include/hiredis/hiredis.h /usr/include/uv/version.h
  /usr/include/harfbuzz/hb-version.h)
installed=()
for header in "${dev_headers[@]}"; do [[ -f $header ]] && installed+=("$header"); done
((${#installed[@]})) || {
  echo "skipped: none of libzstd-dev, libhiredis-dev, libuv1-dev and libharfbuzz-dev is installed"
  exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What a header needs defined to be read on its own, outside its library's
# umbrella header.
flags_for() {
  case $1 in
    */harfbuzz/hb-version.h) echo -DHB_NO_SINGLE_HEADER_ERROR ;;
    */lzma/version.h) echo -DLZMA_H_INTERNAL ;;
  esac
}

# defines FILE FLAGS...: what gcc -E -dM makes of FILE, the fields' values
# left out.
defines() {
  local file=$1
  shift
  gcc -x c -E -dM -w "$@" "$file" 2>&1 |
    sed -E 's/^(#define [A-Za-z0-9_]*VERSION_(MAJOR|MINOR|BUILD)) .*/\1/' | LC_ALL=C sort
}

mapfile -t headers < <({
  printf '%s\n' "${installed[@]}"
  find /usr/include -type f -name '*version*.h' | LC_ALL=C sort
} | awk '!seen[$0]++')
echo "${#headers[@]} headers: ${#installed[@]} of the -dev packages' and those find gives"
n=0
for original in "${headers[@]}"; do
  n=$((n + 1))
  name=${original#/usr/include/}
  file=$(basename "$original")
  dir="$work/$n"
  mkdir "$dir"
  cp "$original" "$dir/$file"
  out=$(cd "$dir" && "$numra" "$file" -incbuild 2>"$work/err")
  rc=$?
  err=$(cat "$work/err")
  case $rc in
    0)
      echo "$name: rewritten"
      read -r -a flags <<<"$(flags_for "$original")"
      check "$name: what gcc sees but the values, kept" \
        "$(diff <(defines "$original" "${flags[@]}" -I"$(dirname "$original")") \
          <(defines "$dir/$file" "${flags[@]}" -I"$(dirname "$original")"))" "" ;;
    1)
      echo "$name: refused: $(grep -m1 -E '^Line [0-9]+ of ' <<<"$out")"
      check "$name: a refusal names the line" "$(grep -cE '^Line [0-9]+ of "'"$file"'"' <<<"$out")" 1
      check "$name: the refused file keeps its bytes" "$(cmp "$original" "$dir/$file" 2>&1)" ""
      # --show still reads it: where it prints the numbers, it says at
      # which line numra would not rewrite the file; it never says that it
      # left the file unchanged, as if it could have changed it.
      line=$(sed -nE 's/^Line ([0-9]+) of .*/\1/p' <<<"$out" | head -1)
      shown=$(cd "$dir" && "$numra" --show "$file" 2>"$work/err")
      if (($? == 0)); then
        check "$name: --show prints the numbers" "$(grep -cE '^[0-9]+\.[0-9]+\.[0-9]+$' <<<"$shown")" 1
        check "$name: --show says it would not rewrite it (line $line)" \
          "$(grep -cE "^numra: .*read, but not a header numra would rewrite \(line $line\)" "$work/err")" 1
      fi
      check "$name: --show does not say it left the file unchanged" \
        "$(cat - "$work/err" <<<"$shown" | grep -i 'left unchanged')" ""
      read -r -a follow_flags <<<"$(flags_for "$original")"
      follow_flags+=(-I"$(dirname "$original")")
      follow_want="" follow_configure="" follow_with_original=1
      follow "$name" "$dir" "$file" "$out" "$err" ;;
    *)
      check "$name: numra's exit" "$rc: $err" "0 or 1" ;;
  esac
done
summary
