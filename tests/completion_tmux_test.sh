#!/usr/bin/env bash
# The bash completion in a real interactive bash with bash-completion loaded,
# typed into a terminal under tmux: each line is completed with Tab, then run,
# and the words that numra would get are compared.
# Usage: completion_tmux_test.sh COMPLETION_SCRIPT
set -u
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }
loader=
for candidate in /usr/share/bash-completion/bash_completion /usr/local/share/bash-completion/bash_completion; do
  [[ -f $candidate ]] && loader=$candidate && break
done
[[ -n $loader ]] || { echo "skipped: bash-completion is not installed"; exit 77; }
work=$(mktemp -d)
socket="$work/tmux.socket"
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

mkdir -p "$work/home" "$work/files/dir with space" "$work/files/src" "$work/files/-dash dir"
cd "$work/files" || exit 1
touch -- "my version.h" "it's.h" 'back\slash.h' 'say "hi".h' "dir with space/inner.h" "-dash dir/v.h" notes.txt src/main.c
# numra itself is a function that writes the words it got, one per line, to
# the file its line names.
cat >"$work/rc" <<EOF
source '$loader'
source '$script'
numra() { printf '[%s]\n' "\$@" >"$work/words.tmp"; mv "$work/words.tmp" "$work/words"; }
PS1='\$ '
EOF
unset TMUX
HOME="$work/home" INPUTRC=/dev/null tmux -S "$socket" -f /dev/null new-session -d -x 200 -y 50 \
  "bash --noprofile --rcfile '$work/rc' -i" || { echo "FAIL: tmux did not start"; exit 1; }

# Types the pieces, each given as "text" or as a tmux key (Tab), then Enter;
# prints the words numra got.
typed() {
  local piece
  for piece in "$@"; do
    if [[ $piece == Tab ]]; then tmux -S "$socket" send-keys Tab; else tmux -S "$socket" send-keys -l -- "$piece"; fi
  done
  tmux -S "$socket" send-keys Enter
  # Waits for the run; a minute is only a bound for a bash that hangs.
  local tries=0
  while [[ ! -f $work/words ]] && ((tries++ < 600)); do sleep 0.1; done
  if [[ -f $work/words ]]; then tr '\n' ' ' <"$work/words"; else
    echo "(no run; the screen:)"
    tmux -S "$socket" capture-pane -p
  fi
  rm -f "$work/words"
}

# Each case: what is typed, its pieces split at "|", and the words numra
# must get.
cases=(
  'numra my|Tab'                  '[my version.h] '
  'numra it|Tab'                  "[it's.h] "
  "numra 'it|Tab"                 "[it's.h] "
  'numra ba|Tab'                  '[back\slash.h] '
  'numra sa|Tab'                  '[say "hi".h] '
  'numra di|Tab|Tab'              '[dir with space/inner.h] '
  'numra --set=1.2.3 my|Tab'      '[--set=1.2.3] [my version.h] '
  'numra -q my|Tab|-incb|Tab'     '[-q] [my version.h] [-incbuild] '
  'numra n|Tab'                   '[n] '
  'numra zz|Tab|Tab'              '[zz] '
  'numra --copy-to my|Tab'        '[--copy-to] [my version.h] '
  'numra --copy-to di|Tab|Tab'    '[--copy-to] [dir with space/inner.h] '
  'numra -da|Tab|Tab'             '[-dash dir/v.h] '
  'numra --build 7 my|Tab'        '[--build] [7] [my version.h] '
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  IFS='|' read -ra pieces <<<"${cases[i]}"
  check "typed ${cases[i]}" "$(typed "${pieces[@]}")" "${cases[i + 1]}"
done

summary
