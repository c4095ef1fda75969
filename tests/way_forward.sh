# Sourced by the tests that follow numra's way forward for a refused file,
# after check.sh, with $numra set: follow runs the printed command as it
# stands, puts the header it makes where the definitions stood, or includes
# it from a separate source, compiles with gcc and compares the numbers.
fields=(MAJOR MINOR BUILD)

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

# compiles SCRATCH FILE: whether gcc compiles a source that includes FILE,
# as C or else as C++, with follow_flags; what it says is in SCRATCH/log.
compiles() {
  printf '#include "%s"\nint numra_app;\n' "$2" >"$1/compile.c"
  gcc -x c -fsyntax-only -Wall "${follow_flags[@]}" "$1/compile.c" >"$1/log" 2>&1 ||
    g++ -x c++ -fsyntax-only -Wall "${follow_flags[@]}" "$1/compile.c" >"$1/log" 2>&1
}

# The names of numra's fields that FILE itself defines, one a line, also
# where its lines end in a CR alone.
own_fields() {
  tr '\r' '\n' <"$1" | grep -aoE '^[[:space:]]*#[[:space:]]*(define|cmakedefine)[[:space:]]+[A-Za-z0-9_]*VERSION_(MAJOR|MINOR|BUILD)([^A-Za-z0-9_]|$)' |
    sed -E 's/.*define[[:space:]]+//; s/[^A-Za-z0-9_]$//' | awk '/^VERSION_|_VERSION_/' | sort -u
}

# follow NAME DIR FILE NUMRA_STDOUT NUMRA_STDERR: the way forward of the
# refused DIR/FILE, taken as printed. Set beforehand:
#   follow_flags   gcc's flags for the file (an array; may be empty)
#   follow_want    "M N B" where gcc cannot give the file's numbers (a
#                  template): they stand for the placeholders, and the
#                  numbers the command gives are taken as they are
#   follow_configure  a function DIR FILE that configures a template and
#                  prints the name of the header it makes, else empty
#   follow_with_original  1 where a separate source includes the refused
#                  file beside the new header, as a project that keeps
#                  both does
follow() {
  local name=$1 dir=$2 file=$3 out=$4 err=$5
  local scratch="$dir.scratch" prefix="" command number i defined want set_arg given=()
  mkdir -p "$scratch"
  cp "$dir/$file" "$scratch/original"
  # The command: after "with: ", or a line that starts with the program.
  command=$(sed -n 's/.*with: //p' <<<"$err" | head -1)
  [[ -n $command ]] || command=$(grep -m1 -E "^($numra|numra|tr) " <<<"$err")
  if [[ -z $command ]]; then
    check "$name: a way forward on stderr" "$err" "a line with a command"
    return
  fi
  echo "  way forward: $command"
  # Where the new header goes: where the definitions stood, or, where the
  # file is refused at a code line or holds no definition of numra's names,
  # a separate source includes it.
  local refused_at code_line=0 in_place=0
  refused_at=$(sed -nE 's/^Line ([0-9]+) of ".*/\1/p' <<<"$out" | head -1)
  if [[ -n $refused_at ]] && ! tr '\r' '\n' <"$dir/$file" | sed -n "${refused_at}p" |
    grep -qE '^[[:space:]]*(#|%:|$)'; then
    code_line=1
  fi
  # A file with code anywhere is no header: numra says to include the new
  # one from the project's own code, whichever line it names.
  grep -q "included from your own code" <<<"$err" && code_line=1
  # The prefix: the one the file's own definitions have, which the command
  # must carry where its header stands in their place; a header included
  # from a separate source is read with the command's.
  local cmd_prefix
  cmd_prefix=$(grep -oE -- "--prefix[= ]['\"]?[A-Za-z0-9_]+" <<<"$command" | sed -E "s/--prefix[= ]['\"]?//")
  defined=$(own_fields "$dir/$file")
  prefix=$cmd_prefix
  [[ -n $defined ]] && prefix=$(head -1 <<<"$defined" | sed -E 's/VERSION_(MAJOR|MINOR|BUILD)$//')
  [[ -n $defined ]] && ((!code_line)) && in_place=1
  if ((in_place)) && [[ $command != *"tr '\r'"* ]]; then
    check "$name: the command carries the prefix${prefix:+ $prefix}" "$cmd_prefix" "$prefix"
  fi
  # The numbers as gcc sees the file's own definitions.
  if [[ -n $follow_want ]]; then
    read -r -a want <<<"$follow_want"
  elif [[ -z $defined ]]; then
    want=(undefined undefined undefined)  # whether gcc reads the file or not
  elif want=$(values "$scratch" "$dir/$file" "$prefix" "${follow_flags[@]}"); then
    mapfile -t want <<<"$want"
  else
    check "$name: gcc reads the file" "$(head -5 "$scratch/values.log")" ""
    return
  fi
  # Placeholders get the file's numbers; a field the file does not define
  # gets 0, and where the command gives its number, a line on stderr says
  # that it is not defined.
  set_arg=$(grep -oE -- "--set[= ]['\"]?[A-Z0-9]+\.[A-Z0-9]+\.[A-Z0-9]+" <<<"$command" | sed -E "s/--set[= ]['\"]?//")
  [[ -n $set_arg ]] && IFS=. read -r -a given <<<"$set_arg"
  for i in 0 1 2; do
    number=${want[i]}
    [[ $number == undefined ]] && number=0
    if [[ -n $follow_want && ${given[i]-} =~ ^[0-9]+$ ]]; then
      number=${given[i]}
    elif [[ ${given[i]-} == "${fields[i]}" ]]; then
      command=$(sed -E "s/(^|[^A-Za-z0-9_])${fields[i]}([^A-Za-z0-9_]|$)/\1$number\2/" <<<"$command")
    elif [[ ${want[i]} == undefined ]]; then
      check "$name: stderr says ${prefix}VERSION_${fields[i]} is not defined" \
        "$(grep -qE "^numra: .*\b(${prefix}|${cmd_prefix})VERSION_${fields[i]} is not defined" <<<"$err" && echo said)" said
    fi
    if [[ -z $follow_want && ${want[i]} != undefined ]]; then
      check "$name: stderr does not say ${prefix}VERSION_${fields[i]}, which gcc finds, is not defined" \
        "$(grep -E "^numra: .*\b${prefix}VERSION_${fields[i]} is not defined" <<<"$err")" ""
    fi
    want[i]=$number
  done
  local before after new
  before=$(cd "$dir" && ls -A)
  (cd "$dir" && bash -c "$command") >"$scratch/log" 2>&1
  local rc=$?
  check "$name: the command runs ($command)" "$rc$( ((rc)) && head -3 "$scratch/log")" 0
  after=$(cd "$dir" && ls -A)
  new=$(comm -13 <(sort <<<"$before") <(sort <<<"$after"))
  local target raised
  if [[ -z $new ]]; then
    # The command changed the file itself.
    check "$name: the command changes the file" "$(cmp -s "$scratch/original" "$dir/$file" || echo changed)" changed
    target=$file raised=$file
    echo "  the file itself changed"
  elif [[ $(wc -l <<<"$new") == 1 ]]; then
    raised=$new
    if [[ -z $defined && -n $follow_configure ]] && ((!code_line)); then
      # A template without numra's names includes the new header at its end.
      printf '#include "%s"\n' "$new" >>"$dir/$file"
      target=$file
      echo "  $new included at the end of the template"
    elif ((!in_place)); then
      # Beside the refused file, where gcc reads that one on its own.
      { ((follow_with_original)) && gcc -x c -E -w "${follow_flags[@]}" "$dir/$file" >/dev/null 2>&1 &&
          printf '#include "%s"\n' "$file"
        printf '#include "%s"\n' "$new"; } >"$dir/app.c"
      target=app.c prefix=$cmd_prefix
      echo "  $new included from a separate source"
    else
      # Lines joined where a backslash ends them, so that a definition
      # split by a splice is found whole.
      sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$dir/$file" >"$scratch/joined"
      awk -v line="#include \"$new\"" \
        -v pattern="^[[:space:]]*#[[:space:]]*(define|cmakedefine)[[:space:]]+${prefix}VERSION_(MAJOR|MINOR|BUILD)([^A-Za-z0-9_]|$)" '
        $0 ~ pattern { if (!done) print line; done = 1; next } { print }' "$scratch/joined" >"$scratch/edited"
      cp "$scratch/edited" "$dir/$file"
      target=$file
      echo "  $new included where the definitions stood"
    fi
  else
    check "$name: the command makes at most one file" "$new" "one file"
    return
  fi
  [[ -n $follow_configure && $target != app.c ]] && target=$("$follow_configure" "$dir" "$target")
  # Compiled, where gcc compiles the file as it stood or it is a
  # configured template; else the numbers below are what the preprocessor
  # makes of it.
  if [[ -n $follow_configure ]] || compiles "$scratch" "$scratch/original"; then
    compiles "$scratch" "$dir/$target"
    check "$name: $target compiles with $new" "$?: $(grep -m3 -E 'error|redefined' "$scratch/log")" "0: "
  else
    echo "  gcc does not compile the file on its own: its numbers are taken from the preprocessor"
  fi
  local got
  got=$(values "$scratch" "$dir/$target" "$prefix" "${follow_flags[@]}") || got="gcc fails: $(head -3 "$scratch/values.log")"
  check "$name: the numbers through $target" "$(tr '\n' ' ' <<<"$got")" "${want[*]} "
  (cd "$dir" && "$numra" -q "$raised" -incbuild) >"$scratch/log" 2>&1
  check "$name: numra raises $raised" "$?:$(cat "$scratch/log")" "0:"
}
