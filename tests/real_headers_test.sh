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
fields=(MAJOR MINOR BUILD)

# What a header needs defined to be read on its own, outside its library's
# umbrella header.
flags_for() {
  case $1 in
    */harfbuzz/hb-version.h) echo -DHB_NO_SINGLE_HEADER_ERROR ;;
    */lzma/version.h) echo -DLZMA_H_INTERNAL ;;
  esac
}

# values SCRATCH HEADER PREFIX FLAGS...: the three numbers that HEADER
# defines under numra's names with PREFIX, as gcc computes them, one a
# line, "undefined" for one it does not define; fails where gcc cannot read
# the header. The header need only preprocess: the values are computed
# apart from its code.
values() {
  local scratch=$1 header=$2 prefix=$3 field e expansions
  shift 3
  {
    printf '#include "%s"\n' "$header"
    for field in "${fields[@]}"; do
      printf '#ifdef %sVERSION_%s\nnumra_value_of %sVERSION_%s\n#else\nnumra_value_of undefined\n#endif\n' \
        "$prefix" "$field" "$prefix" "$field"
    done
  } >"$scratch/values.c"
  gcc -x c -E -P -w "$@" "$scratch/values.c" >"$scratch/values.i" 2>"$scratch/values.log" || return 1
  mapfile -t expansions < <(sed -n 's/^numra_value_of //p' "$scratch/values.i")
  ((${#expansions[@]} == 3)) || return 1
  {
    printf '#include <stdio.h>\nint main(void) {\n'
    for e in "${expansions[@]}"; do
      if [[ $e == undefined ]]; then
        printf '  puts("undefined");\n'
      else
        printf '  printf("%%llu\\n", (unsigned long long)(%s));\n' "$e"
      fi
    done
    printf '  return 0;\n}\n'
  } >"$scratch/print.c"
  gcc -w "$scratch/print.c" -o "$scratch/print" 2>>"$scratch/values.log" && "$scratch/print"
}

# The names of numra's fields that FILE itself defines, one a line.
own_fields() {
  grep -aoE '^[[:space:]]*#[[:space:]]*define[[:space:]]+[A-Za-z0-9_]*VERSION_(MAJOR|MINOR|BUILD)([^A-Za-z0-9_]|$)' "$1" |
    sed -E 's/.*define[[:space:]]+//; s/[^A-Za-z0-9_]$//' | awk '/^VERSION_|_VERSION_/' | sort -u
}

# follow NAME DIR FILE ORIGINAL NUMRA_STDOUT NUMRA_STDERR: the way forward of
# a refused file, taken as printed.
follow() {
  local name=$1 dir=$2 file=$3 original=$4 out=$5 err=$6
  local scratch="$dir.scratch" flags prefix="" command line number i
  mkdir "$scratch"
  read -r -a flags <<<"$(flags_for "$original")"
  flags+=(-I"$(dirname "$original")")
  # The command: after "with: ", or a line that starts with the program.
  command=$(sed -n 's/.*with: //p' <<<"$err" | head -1)
  [[ -n $command ]] || command=$(grep -m1 -E "^($numra|numra|tr) " <<<"$err")
  if [[ -z $command ]]; then
    check "$name: a way forward on stderr" "$err" "a line with a command"
    return
  fi
  echo "  way forward: $command"
  if [[ $command == *"tr '\r'"* ]]; then
    (cd "$dir" && bash -c "$command") >"$scratch/log" 2>&1
    check "$name: the conversion runs" "$?" 0
    (cd "$dir" && "$numra" -q "$file" -incbuild) >"$scratch/log" 2>&1
    check "$name: numra rewrites the converted file" "$?:$(cat "$scratch/log")" "0:"
    return
  fi
  # The prefix: the one the file's own definitions have, which the command
  # must carry.
  local defined
  defined=$(own_fields "$dir/$file")
  if [[ -n $defined ]]; then
    prefix=$(head -1 <<<"$defined" | sed -E 's/VERSION_(MAJOR|MINOR|BUILD)$//')
  else
    prefix=$(grep -oE -- "--prefix[= ]['\"]?[A-Za-z0-9_]+" <<<"$command" | sed -E "s/--prefix[= ]['\"]?//")
  fi
  if [[ -n $prefix ]]; then
    check "$name: the command carries the prefix $prefix" \
      "$(grep -cE -- "--prefix[= ]['\"]?$prefix(['\" ]|$)" <<<"$command")" 1
  fi
  # The numbers as gcc sees the file's own definitions.
  local want
  if ! want=$(values "$scratch" "$dir/$file" "$prefix" "${flags[@]}"); then
    check "$name: gcc reads the file" "$(head -5 "$scratch/values.log")" ""
    return
  fi
  mapfile -t want <<<"$want"
  # Placeholders get the file's numbers; a field the file does not define,
  # 0, and where the command gives its number, a line says it is not
  # defined.
  local set_arg
  set_arg=$(grep -oE -- "--set[= ]['\"]?[A-Z0-9]+\.[A-Z0-9]+\.[A-Z0-9]+" <<<"$command" | sed -E "s/--set[= ]['\"]?//")
  IFS=. read -r -a given <<<"$set_arg"
  for i in 0 1 2; do
    number=${want[i]}
    [[ $number == undefined ]] && number=0
    if [[ ${given[i]-} == "${fields[i]}" ]]; then
      command=$(sed -E "s/(^|[^A-Za-z0-9_])${fields[i]}([^A-Za-z0-9_]|$)/\1$number\2/" <<<"$command")
    elif [[ ${want[i]} == undefined ]]; then
      check "$name: stderr says ${prefix}VERSION_${fields[i]} is not defined" \
        "$(grep -qE "^numra: .*\b${prefix}VERSION_${fields[i]} is not defined" <<<"$err" && echo said)" said
    fi
    want[i]=$number
  done
  local before after new
  before=$(cd "$dir" && ls -A)
  (cd "$dir" && bash -c "$command") >"$scratch/log" 2>&1
  check "$name: the command runs ($command)" "$?" 0
  after=$(cd "$dir" && ls -A)
  new=$(comm -13 <(sort <<<"$before") <(sort <<<"$after"))
  if [[ $(wc -l <<<"$new") != 1 || -z $new ]]; then
    check "$name: the command makes one header" "$new" "one file"
    return
  fi
  # Where the definitions stood, or from a separate source where the file
  # is refused at a code line or holds no definition of numra's names.
  local refused_at code_line=0
  refused_at=$(sed -nE 's/^Line ([0-9]+) of ".*/\1/p' <<<"$out" | head -1)
  if [[ -n $refused_at ]] && ! sed -n "${refused_at}p" "$dir/$file" | grep -qE '^[[:space:]]*(#|%:|$)'; then
    code_line=1
  fi
  local include_from
  if ((code_line)) || [[ -z $defined ]]; then
    printf '#include "%s"\n' "$new" >"$dir/app.c"
    include_from=app.c
    echo "  included from a separate source"
  else
    awk -v line="#include \"$new\"" -v pattern="^[[:space:]]*#[[:space:]]*define[[:space:]]+${prefix}VERSION_(MAJOR|MINOR|BUILD)([^A-Za-z0-9_]|$)" '
      $0 ~ pattern { if (!done) print line; done = 1; next } { print }' "$dir/$file" >"$scratch/edited"
    cp "$scratch/edited" "$dir/$file"
    include_from=$file
    echo "  included where the definitions stood"
  fi
  printf '#include "%s"\nint numra_app;\n' "$dir/$include_from" >"$scratch/compile.c"
  gcc -x c -fsyntax-only -Wall "${flags[@]}" "$scratch/compile.c" >"$scratch/log" 2>&1 ||
    g++ -x c++ -fsyntax-only -Wall "${flags[@]}" "$scratch/compile.c" >>"$scratch/log" 2>&1
  check "$name: $include_from with the new header compiles" "$?" 0
  local got
  got=$(values "$scratch" "$dir/$include_from" "$prefix" "${flags[@]}") || got="gcc fails: $(head -3 "$scratch/values.log")"
  check "$name: the numbers through $new" "$(tr '\n' ' ' <<<"$got")" "${want[*]} "
  (cd "$dir" && "$numra" -q "$new" -incbuild) >"$scratch/log" 2>&1
  check "$name: numra raises $new" "$?:$(cat "$scratch/log")" "0:"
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
      follow "$name" "$dir" "$file" "$original" "$out" "$err" ;;
    *)
      check "$name: numra's exit" "$rc: $err" "0 or 1" ;;
  esac
done
summary
