#!/usr/bin/env bash
# The packaging commands give the same bytes from two clones of one commit,
# built in different directories at different times, with no variable set
# by hand: the time in the package is the last commit's; without git (a
# tarball), the changelog's.
# Usage: reproducible_test.sh SOURCE_DIR DEB|ZIP [CMAKE_ARGUMENT...]
set -u
source_dir=$(cd "$1" && pwd)
generator=$2
shift 2
tools=(git cpack)
[[ $generator == DEB ]] && tools+=(dpkg-deb dpkg-shlibdeps)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
unset SOURCE_DATE_EPOCH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

# One commit of the source as it is, with a time of its own.
mkdir "$work/origin"
(cd "$source_dir" && tar --exclude=./build --exclude=./.git -cf - .) | tar -C "$work/origin" -xf -
commit_time=1700000000
git -C "$work/origin" init -q
git -C "$work/origin" add -A
GIT_COMMITTER_DATE="@$commit_time +0000" GIT_AUTHOR_DATE="@$commit_time +0000" \
  git -C "$work/origin" -c user.name=test -c user.email=test@numra.invalid commit -qm snapshot

# Builds and packages the source in $1; prints the package's path.
package() {
  local src=$1 bin=$1-build
  { cmake -S "$src" -B "$bin" -G Ninja -DNUMRA_BUILD_TESTS=OFF "${@:2}" &&
    cmake --build "$bin" && (cd "$bin" && cpack -G "$generator" -B "$bin/packages"); } >>"$work/log" 2>&1 ||
    { echo "FAIL: packaging $src" >&2; tail -30 "$work/log" >&2; return 1; }
  ls "$bin"/packages/*."${generator,,}"
}

for kind in git tarball; do
  git clone -q "$work/origin" "$work/$kind-one"
  git clone -q "$work/origin" "$work/$kind-second-clone"
  if [[ $kind == tarball ]]; then rm -rf "$work/$kind-one/.git" "$work/$kind-second-clone/.git"; fi
  one=$(package "$work/$kind-one" "$@") || { failures=$((failures + 1)); continue; }
  sleep 2  # another time for every file that the build makes
  two=$(package "$work/$kind-second-clone" "$@") || { failures=$((failures + 1)); continue; }
  check "$kind: the same package from both clones" "$(cmp "$one" "$two" >/dev/null && echo same)" same
  if [[ $generator == DEB ]]; then
    want=$commit_time
    # The changelog's date, 22 Dec 2026 00:00:00 UTC.
    [[ $kind == tarball ]] && want=$(date -u -d "$(sed -n 's/^ -- .*  //p' "$source_dir/doc/changelog" | head -1)" +%s)
    times=$(dpkg-deb --fsys-tarfile "$one" | tar -tv --full-time --numeric-owner | awk '{print $4 "T" $5}' | sort -u)
    check "$kind: every file's time" "$times" "$(date -u -d "@$want" +%Y-%m-%dT%H:%M:%S)"
  fi
done
summary
