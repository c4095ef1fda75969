#!/usr/bin/env bash
# Every option that numra accepts is in --help and in the man page's
# SYNOPSIS and OPTIONS, and every relative link and anchor in the README and
# the guides in doc/ leads somewhere.
# Usage: docs_test.sh SOURCE_DIR NUMRA
set -u
source_dir=$(cd "$1" && pwd)
numra=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
source "$(dirname "$0")/check.sh"

# The options as the parser lists them, and those it reads by name.
options=$(sed -n '/^const char\* const k\(Flag\|Value\)Options\[\] = {/,/};/p' "$source_dir/src/command_line.cc" |
  grep -o '"-[^"]*"' | tr -d '"')
check "the parser's option lists are found" "$(($(wc -l <<<"$options") >= 9))" 1
options+=$'\n'"-h --help --version -incmajor -incminor -incbuild -- --guard"
help=$("$numra" --help)
# The man page's sections as text: roff's "\-" as "-", font changes dropped.
section() {
  sed -n "/^\.SH $1\$/,/^\.SH /p" "$source_dir/doc/numra.1" | sed 's/\\-/-/g; s/\\f[BIRP]//g'
}
synopsis=$(section SYNOPSIS)
described=$(section OPTIONS)
for option in $options; do
  pattern="(^|[ ,|[])$option([] ,|=]|$)"
  check "$option in --help" "$(grep -cE -- "$pattern" <<<"$help" | sed 's/^[1-9][0-9]*$/yes/')" yes
  check "$option in the SYNOPSIS" "$(sed 's/^\.[A-Z]* //' <<<"$synopsis" | grep -cE -- "$pattern" | sed 's/^[1-9][0-9]*$/yes/')" yes
  check "$option under OPTIONS" "$(sed 's/^\.[A-Z]* //' <<<"$described" | grep -cE -- "$pattern" | sed 's/^[1-9][0-9]*$/yes/')" yes
done

# A new user finds the Quick start and the CMake recipe at the top.
top=$(head -50 "$source_dir/README.md")
check "the Quick start in the README's first 50 lines" "$(grep -c '^## Quick start$' <<<"$top")" 1
check "the CMake recipe in the README's first 50 lines" "$(grep -c '^numra_version_header(' <<<"$top")" 1

# Statements that a test can hold against numra itself.
check "--help fits 80 columns, run as numra" "$(exec -a numra "$numra" --help | awk 'length > 80')" ""
man_text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g; s/\\(aq/'"'"'/g' "$source_dir/doc/numra.1" | grep -v '^\.\(TP\|PP\)$' |
  sed 's/^\.[A-Z]* //' | tr '\n' ' ' | tr -s ' ')
status_zero=$(grep -o 'EXIT STATUS 0 .* 1 The run failed' <<<"$man_text")
for mode in --show --dry-run; do
  check "EXIT STATUS 0 names $mode" "$(grep -c -- "$mode" <<<"$status_zero")" 1
done
check "-q: what it still prints" \
  "$(grep -c "Print nothing on standard output but the dialogue's prompts and a dry run's summary" <<<"$man_text")" 1
check "the nine characters are said of -inc options only" \
  "$(grep -c 'Only the first nine characters of an option' <<<"$man_text") $(grep -c 'only the first nine characters are compared' <<<"$man_text")" "0 1"
check "a refused file's line: the banner beside it" \
  "$(grep -c 'nothing else on standard output but the banner' <<<"$man_text")" 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$numra" -q --prefix APP_ app.h -incbuild)
guard=$(sed -n 's/^#ifndef //p' "$work/app.h")
check "the README gives the guard that --prefix APP_ writes" \
  "$(grep -c "the guard is \`$guard\`" "$source_dir/README.md")" 1
# A usage error: what is wrong, then where to read more, as the man page says.
usage_error=$(cd "$work" && "$numra" --bogus 2>&1 >/dev/null)
check "a usage error is two lines" "$(wc -l <<<"$usage_error")" 2
check "its second line, as numra(1) gives it" "$(sed -n 2p <<<"$usage_error" | sed "s|$numra|numra|")" \
  "$(grep -o "Try 'numra --help' for more information." <<<"$man_text")"
# The guides' installed path, as the Debian package lays them out.
check "numra(1) gives the guides' path in the .deb" \
  "$(grep -c '/usr/share/doc/numra/doc/build-systems.md.gz' <<<"$man_text")" 1

# Links: [text](target) outside code, relative ones only; an anchor must be
# one of the target's headings, as GitHub spells them.
broken=$(python3 - "$source_dir" <<'PYTHON'
import os, re, sys
top = sys.argv[1]
pages = [os.path.join(top, "README.md")]
pages += sorted(os.path.join(top, "doc", name) for name in os.listdir(os.path.join(top, "doc"))
                if name.endswith(".md"))
def anchors(path):
    found, fenced = set(), False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and line.startswith("#"):
            title = line.lstrip("#").strip().lower()
            slug = re.sub(r"[^\w\- ]", "", title).replace(" ", "-")
            found.add(slug)
    return found
count = 0
for page in pages:
    fenced = False
    for number, line in enumerate(open(page, encoding="utf-8"), 1):
        if line.startswith("```"):
            fenced = not fenced
        if fenced or line.startswith("    "):
            continue
        for target in re.findall(r"\]\(([^)\s]+)\)", re.sub(r"`[^`]*`", "", line)):
            if re.match(r"^[a-z]+:", target):
                continue
            count += 1
            path, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            where = "%s:%d: %s" % (os.path.relpath(page, top), number, target)
            if not os.path.exists(resolved):
                print(where + " (no such file)")
            elif anchor and (not resolved.endswith(".md") or anchor not in anchors(resolved)):
                print(where + " (no such heading)")
print("links:%d" % count, file=sys.stderr)
PYTHON
)
check "every relative link and anchor resolves" "$broken" ""
summary
