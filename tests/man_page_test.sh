#!/usr/bin/env bash
# The man page is lint-clean, has its sections and spells every option as
# the tool does.
set -u
page=$1
command -v mandoc >/dev/null || { echo "skipped: mandoc is not installed"; exit 77; }
failures=0 passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

lint=$(mandoc -Tlint -Wwarning "$page" 2>&1)
if [[ $? -ne 0 || -n $lint ]]; then fail "mandoc -Tlint: $lint"; else passes=$((passes + 1)); fi

# Without the overstrikes of bold and underlined text.
text=$(mandoc -Tascii "$page" | sed $'s/.\b//g')
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES SIGNALS SAFETY EXAMPLES; do
  if grep -qx "$section" <<<"$text"; then passes=$((passes + 1)); else fail "no section $section"; fi
done
for option in -incmajor -incminor -incbuild -h --help --version --show --set --build -q --quiet --dry-run --prefix --reset --first --copy-to --guard --; do
  if grep -qE -- "(^|[ ,|[])$option([] ,|]|$)" <<<"$text"; then passes=$((passes + 1)); else
    fail "option $option is not spelled out"
  fi
done
# The CMake functions, and where they are described in full.
for name in "numra_add_version_header(" "numra_version_header(" /usr/share/doc/numra/README.md.gz; do
  if grep -qF -- "$name" <<<"$text"; then passes=$((passes + 1)); else fail "$name is not named"; fi
done
# At 80 columns, as man shows it, no word of the SYNOPSIS is broken.
if command -v groff >/dev/null; then
  synopsis=$(groff -man -Tutf8 -rLL=80n -P-cbou "$page" 2>/dev/null | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p')
  if [[ -n $synopsis ]] && ! grep -q -- $'\u2010\|-$' <<<"$synopsis"; then passes=$((passes + 1)); else
    fail "the SYNOPSIS is hyphenated at 80 columns: $synopsis"
  fi
else
  echo "not checked: the SYNOPSIS at 80 columns needs groff (groff-base)"
fi
echo "$passes passed, $failures failed"
((failures == 0))
