#!/usr/bin/env bash
# The bash completion, called as bash would call it, with the line split
# into words as bash splits it (at "=" too).
set -u
source "$1"
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
mkdir include src
touch version.h notes.txt include/version.hpp src/main.c "my version.h"

failures=0 count=0
# expect WANT WORD... completes the last word; with "at" set, word $at.
expect() {
    local want=$1 got
    count=$((count + 1))
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=${at:-$((${#COMP_WORDS[@]} - 1))}
    _numra numra "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$( ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " ")
    if [[ $got != "$want" ]]; then
        echo "FAIL: numra ${COMP_WORDS[*]@Q}: got [$got], want [$want]"
        failures=$((failures + 1))
    fi
}

expect 'include my version.h src version.h ' numra ''
expect 'version.h ' numra 'v'
expect 'my version.h ' numra 'my'
expect 'include/version.hpp ' numra 'include/'
expect '-incbuild -incmajor -incminor ' numra version.h ''
expect '-incmajor -incminor ' numra version.h '-incm'
expect '-incbuild ' numra version.h '-incb'
expect '-- --build --copy-to --dry-run --first --guard --help --prefix --quiet --reset --set --show --version ' numra '--'
expect '' numra version.h -incbuild ''
expect 'include my version.h src version.h ' numra --quiet --dry-run ''
expect '-incbuild -incmajor -incminor ' numra -q version.h ''
expect '' numra --set ''
expect '' numra --prefix ''
expect 'version.h ' numra --prefix APP_ --reset 'v'
expect 'version.h ' numra --first 2.1.0 --copy-to build/v.h 'v'
expect 'version.h ' numra --prefix = APP_ 'v'
expect 'version.h ' numra --set 1.2.3 'v'
expect '' numra --set = ''
expect '' numra --set = '1.2'
expect 'version.h ' numra --set = 1.2.3 'v'
expect '' numra --set = 1.2.3 version.h ''
expect 'version.h ' numra -q --set = 1.2.3 'v'
expect '-- --build --copy-to --dry-run --first --guard --prefix --quiet --reset --set --show ' numra -q '--'
expect '' numra --show version.h ''
# --build takes a number, and no option after the header.
expect '' numra --build ''
expect '' numra --build = ''
expect 'version.h ' numra --build 7 'v'
expect '' numra --build 7 version.h ''
# The copy's path, after a space as after "=".
expect 'include my version.h src version.h ' numra --copy-to ''
expect 'include my version.h src version.h ' numra --copy-to = ''
expect 'include/version.hpp ' numra --copy-to 'include/'
expect 'version.h ' numra --copy-to build/v.h 'v'
# Nothing matches: nothing offered, the word stays as typed.
expect '' numra 'zz'
expect '' numra '--zz'
expect '' numra version.h '-incz'
# A directory whose name starts with "-" is gone into like any other.
mkdir -- -dir
touch -- -dir/v.h
expect '-dir ' numra '-d'
expect '-dir/v.h ' numra '-dir/'
expect '-dir/v.h ' numra -q '-dir/'
expect '-- --build --copy-to --dry-run --first --guard --prefix --quiet --reset --set --show ' numra -q '--'
# Only what numra takes where it stands: nothing after --help or
# --version, no option that one given before excludes, no -incbuild after
# --reset, and no value offered for --guard.
expect '' numra --help ''
expect '' numra --help '-'
expect '' numra --version '-inc'
expect '' numra -h version.h ''
expect '-incmajor -incminor ' numra --reset version.h '-'
expect '-incmajor -incminor ' numra --reset version.h ''
expect '-- --dry-run --quiet ' numra --show '--'
expect '-- --copy-to --dry-run --guard --prefix --quiet ' numra --set 1.2.3 '--'
expect '-- --copy-to --dry-run --first --guard --prefix --quiet ' numra --build 7 '--'
expect '-- --copy-to --dry-run --first --guard --prefix --quiet ' numra --reset '--'
expect '-- --build --copy-to --dry-run --first --prefix --quiet --reset --set ' numra --guard G '--'
expect '' numra --guard ''
expect '' numra --guard = ''
expect 'version.h ' numra --guard APP_H 'v'
# The copy is never the header itself.
touch other.h
at=2 expect '-dir include my version.h other.h src ' numra --copy-to '' version.h -incbuild
at=3 expect '-dir include my version.h other.h src ' numra --copy-to = '' version.h -incbuild
at=2 expect '-dir include my version.h other.h src ' numra --copy-to '' -q -- version.h
echo "$((count - failures)) passed, $failures failed"
((failures == 0))
