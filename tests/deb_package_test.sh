#!/usr/bin/env bash
# cpack -G DEB builds a numra_<version>_<arch>.deb, for the machine that the
# binary is for, holding the stripped binary, the man page, the completion,
# the CMake package and the README, on which Debian's lintian --pedantic -I
# finds no error and no warning, and only the hints named below. With a
# compiler or --shared, numra is first built so in a build tree of the
# test's own (a clang build, whose llvm-strip fails on the static binary).
# With an emulator (a cross build), the packaged binary runs under it.
# Usage: deb_package_test.sh [--emulator "EMULATOR [WORD...]"] BUILD_DIR VERSION
#        deb_package_test.sh [--compiler CXX] [--shared] SOURCE_DIR VERSION
# (--shared: numra linked with the shared C and C++ libraries, NUMRA_STATIC=OFF)
set -u
emulator=()
configure=()
while [[ $1 == --* ]]; do
  case $1 in
    --emulator) read -ra emulator <<<"$2"; shift 2 ;;
    --compiler)
      command -v "$2" >/dev/null || { echo "skipped: $2 is not installed"; exit 77; }
      configure+=(-DCMAKE_CXX_COMPILER="$2"); shift 2 ;;
    --shared) configure+=(-DNUMRA_STATIC=OFF); shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
if ((${#configure[@]} == 0)); then
  build_dir=$(cd "$1" && pwd)
fi
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps lintian file gzip readelf; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

if ((${#configure[@]})); then
  build_dir="$work/build"
  { cmake -S "$1" -B "$build_dir" -G Ninja "${configure[@]}" -DNUMRA_BUILD_TESTS=OFF &&
    cmake --build "$build_dir"; } >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
fi

(cd "$build_dir" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
# Debian's name for the machine that the built binary is for, read from its
# ELF header.
elf=$(readelf -h "$build_dir/numra")
field() { sed -n "s/^ *$1: *//p" <<<"$elf"; }
case "$(field Class) $(field Machine)" in
  "ELF64 Advanced Micro Devices X86-64") arch=amd64 ;;
  "ELF32 Intel 80386") arch=i386 ;;
  "ELF64 IBM S/390") arch=s390x ;;
  "ELF64 AArch64") arch=arm64 ;;
  "ELF32 ARM") arch=$([[ $(field Flags) == *hard-float* ]] && echo armhf || echo armel) ;;
  "ELF64 RISC-V") arch=riscv64 ;;
  *) arch=$(dpkg --print-architecture) ;;
esac
deb="$work/numra_${version}_$arch.deb"
check "package file" "$([[ -f $deb ]] && echo yes)" yes
check "the package's architecture" "$(dpkg-deb -f "$deb" Architecture)" "$arch"
# The override that a static binary needs, and only there.
static=1
grep -q '^NUMRA_STATIC:BOOL=OFF$' "$build_dir/CMakeCache.txt" && static=0
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/numra ./usr/share/man/man1/numra.1.gz \
  ./usr/share/bash-completion/completions/numra ./usr/lib/cmake/numra/numraConfig.cmake \
  ./usr/lib/cmake/numra/numraConfigVersion.cmake ./usr/lib/cmake/numra/numraTargets.cmake \
  ./usr/share/doc/numra/copyright ./usr/share/doc/numra/changelog.gz ./usr/share/doc/numra/README.md.gz \
  ./usr/share/doc/numra/doc/build-systems.md.gz \
  ./usr/share/doc/numra/doc/design.md.gz ./usr/share/doc/numra/doc/developing.md.gz \
  ./usr/share/doc/numra/doc/windows.md.gz; do
  check "contains $file" "$(grep -cx -- "$file" <<<"$contents")" 1
done
check "the lintian override" "$(grep -cx -- ./usr/share/lintian/overrides/numra <<<"$contents")" $static
dpkg-deb -x "$deb" "$work/root"
check "stripped binary" "$(file -b "$work/root/usr/bin/numra" | grep -c 'not stripped')" 0
check "the README" "$(gzip -dc "$work/root/usr/share/doc/numra/README.md.gz" | head -1)" "# numra"
# The distribution's hardening, in a release build that has not left it out.
if grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build_dir/CMakeCache.txt" &&
  ! grep -q '^NUMRA_HARDENING:BOOL=OFF$' "$build_dir/CMakeCache.txt"; then
  # A static binary that is no PIE has no dynamic section, and nothing to bind.
  if ! readelf -d "$work/root/usr/bin/numra" | grep -q "no dynamic section"; then
    check "bound at start-up, read-only after" "$(readelf -d "$work/root/usr/bin/numra" | grep -c 'BIND_NOW')" 1
  fi
  check "read-only relocations" "$(readelf -lW "$work/root/usr/bin/numra" | grep -c GNU_RELRO)" 1
  if ((static)); then
    case $arch in
      amd64 | i386) check "a static PIE" "$(file -b "$work/root/usr/bin/numra" | grep -c 'static-pie linked')" 1 ;;
    esac
  fi
  check "the stack protector" "$(nm "$build_dir/numra" | grep -c ' __stack_chk_fail\(@.*\)\?$')" 1
fi
check "package runs" "$("${emulator[@]}" "$work/root/usr/bin/numra" --version)" "numra $version"
check "long description" "$(($(dpkg-deb -f "$deb" Description | wc -l) > 3))" 1
# Every line that lintian gives: no error, no warning, and of the hints only
# these, each for its reason.
#  - P: repeated-path-segment doc: the guides are installed in doc/ beside
#    the README, where the README's links find them.
#  - I: hardening-no-fortify-functions, for numra linked with the shared C
#    library: it is built with _FORTIFY_SOURCE, but calls none of the
#    functions that this replaces by checked ones.
#  - I: spelling-error-in-binary ment meant, where the compiler writes a
#    message's text ("... nor a comment") into place by 4-byte stores, as
#    g++ does for i686: lintian then reads the stored "ment" as a word.
allowed='^(P: numra: repeated-path-segment doc \[usr/share/doc/numra/doc/\]'
allowed+='|I: numra: hardening-no-fortify-functions \[usr/bin/numra\]'
allowed+='|I: numra: spelling-error-in-binary ment meant \[usr/bin/numra\])$'
lintian --pedantic -I --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
check "lintian's exit status" "$?" 0
tags=$(grep -E '^[A-Z]: ' "$work/lintian.log")
check "lintian errors and warnings" "$(grep -E '^[EW]: ' <<<"$tags")" ""
check "lintian hints not named here" "$(grep -E '^[^EW]: ' <<<"$tags" | grep -Ev "$allowed")" ""
summary
