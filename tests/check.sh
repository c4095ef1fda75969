# Sourced by the shell tests: check NAME GOT WANT, then summary at the end.
failures=0 passes=0
check() {
  if [[ $2 == "$3" ]]; then passes=$((passes + 1)); else
    echo "FAIL: $1: got [$2], want [$3]"
    failures=$((failures + 1))
  fi
}
summary() {
  echo "$passes passed, $failures failed"
  ((failures == 0))
}
