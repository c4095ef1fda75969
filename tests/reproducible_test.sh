#!/usr/bin/env bash
# The packaging commands give the same bytes from two clones of one commit,
# built in different directories at different times, under umask 022 and
# 002 and in two time zones, with no variable set by hand: the time in the
# package is the last commit's; without git (a tarball), the changelog's.
# The modes in both packages are 0755 for the programs and the
# directories, 0644 for the rest.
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

# Clones the source to $1 and builds and packages it there, under umask $2
# and in time zone $3; prints the package's path.
package() {
  local src=$1 bin=$1-build
  umask "$2"
  export TZ=$3
  git clone -q "$work/origin" "$src" || return 1
  [[ $kind == tarball ]] && rm -rf "$src/.git"
  { cmake -S "$src" -B "$bin" -G Ninja -DNUMRA_BUILD_TESTS=OFF "${@:2}" &&
    cmake --build "$bin" && (cd "$bin" && cpack -G "$generator" -B "$bin/packages"); } >>"$work/log" 2>&1 ||
    { echo "FAIL: packaging $src" >&2; tail -30 "$work/log" >&2; return 1; }
  ls "$bin"/packages/*."${generator,,}"
}

# The mode of every entry of a package, as "mode path" lines.
modes() {
  if [[ $generator == DEB ]]; then
    dpkg-deb --fsys-tarfile "$1" | tar -tv | awk '{print $1, $6}'
  else
    cmake -E tar tvf "$1" | awk '{print $1, $NF}'
  fi
}

for kind in git tarball; do
  one=$( (package "$work/$kind-one" 022 UTC "$@") ) || { failures=$((failures + 1)); continue; }
  sleep 2  # another time for every file that the build makes
  two=$( (package "$work/$kind-second-clone" 002 NST3:30NDT,M3.2.0,M11.1.0 "$@") ) ||
    { failures=$((failures + 1)); continue; }
  check "$kind: the same package from both clones" "$(cmp "$one" "$two" >/dev/null && echo same)" same
  for built in "$one" "$two"; do
    listed=$(modes "$built")
    check "$kind: entries listed" "$(($(wc -l <<<"$listed") > 10))" 1
    odd=$(awk '$1 ~ /^d/ { if ($1 != "drwxr-xr-x") print; next }
      $2 ~ /\/bin\/[^\/]+$/ { if ($1 != "-rwxr-xr-x") print; next }
      { if ($1 != "-rw-r--r--") print }' <<<"$listed")
    check "$kind: modes in $(basename "$(dirname "$(dirname "$built")")")" "$odd" ""
  done
  if [[ $generator == DEB ]]; then
    want=$commit_time
    # The changelog's date, 22 Dec 2026 00:00:00 UTC.
    [[ $kind == tarball ]] && want=$(date -u -d "$(sed -n 's/^ -- .*  //p' "$source_dir/doc/changelog" | head -1)" +%s)
    times=$(dpkg-deb --fsys-tarfile "$one" | tar -tv --full-time --numeric-owner | awk '{print $4 "T" $5}' | sort -u)
    check "$kind: every file's time" "$times" "$(date -u -d "@$want" +%Y-%m-%dT%H:%M:%S)"
  elif [[ $kind == git ]] && command -v python3 >/dev/null; then
    # DOS times, in two-second steps, read as UTC.
    times=$(python3 -c 'import sys, zipfile
print("\n".join(sorted({"%04d-%02d-%02dT%02d:%02d:%02d" % i.date_time for i in zipfile.ZipFile(sys.argv[1]).infolist()})))' "$one")
    check "$kind: every file's time" "$times" "$(date -u -d "@$((commit_time / 2 * 2))" +%Y-%m-%dT%H:%M:%S)"
  fi
done
summary
