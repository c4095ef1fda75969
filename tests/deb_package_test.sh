#!/usr/bin/env bash
# cpack -G DEB builds a lintian-clean numra_<version>_<arch>.deb holding the
# binary, the man page, the completion and the CMake package.
# Usage: deb_package_test.sh BUILD_DIR VERSION
set -u
build_dir=$(cd "$1" && pwd)
version=$2
for tool in cpack dpkg-deb lintian file gzip; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

(cd "$build_dir" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb="$work/numra_${version}_$(dpkg --print-architecture).deb"
check "package file" "$([[ -f $deb ]] && echo yes)" yes
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/numra ./usr/share/man/man1/numra.1.gz \
  ./usr/share/bash-completion/completions/numra ./usr/lib/cmake/numra/numraConfig.cmake \
  ./usr/lib/cmake/numra/numraConfigVersion.cmake ./usr/lib/cmake/numra/numraTargets.cmake \
  ./usr/share/doc/numra/copyright ./usr/share/doc/numra/changelog.gz; do
  check "contains $file" "$(grep -cx -- "$file" <<<"$contents")" 1
done
dpkg-deb -x "$deb" "$work/root"
check "stripped binary" "$(file -b "$work/root/usr/bin/numra" | grep -c 'not stripped')" 0
check "package runs" "$("$work/root/usr/bin/numra" --version)" "numra $version"
check "long description" "$(($(dpkg-deb -f "$deb" Description | wc -l) > 3))" 1
errors=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -E '^E: ')
check "lintian errors" "$errors" ""
summary
