#!/usr/bin/env bash
# Builds a benchmark's floor (bench/minimal_incbuild.c) with the hardening of
# numra's release build (CMakeLists.txt, NUMRA_HARDENING), so that a ratio to
# the floor does not charge numra with the hardening's start-up cost:
# -fstack-protector-strong, -D_FORTIFY_SOURCE=2, -z relro -z now and, on
# x86-64 and i686 Linux where the linker makes one, a static PIE with its
# relocations packed where a program so linked runs; otherwise a plain
# static binary. Each flag is kept only where a test compile takes it
# without a word, as the CMake checks do.
# Sourced by the benchmarks, which call: floor_cc SOURCE OUTPUT (the binary
# is copied into place, as numra is).
# Run alone, it prints the flags it would use: bench/floor_cc.sh
# Or it builds: bench/floor_cc.sh SOURCE OUTPUT
# Environment: CC (default gcc); FLOOR_HARDENING=OFF for the former floor,
# gcc -O2 -static.

# Prints the flags, one a line; each checked once and then remembered.
floor_cc_flags() {
  if [[ -z ${floor_cc_checked:-} ]]; then
    floor_cc_checked=1
    floor_cc_list=(-O2)
    local cc=${CC:-gcc} probe
    probe=$(mktemp -d)
    printf 'int main(void) { return 0; }\n' >"$probe/t.c"
    # 0 when the compiler builds the probe with these flags, saying nothing.
    takes() { [[ -z $("$cc" "$@" "$probe/t.c" -o "$probe/t" 2>&1) ]]; }
    if [[ ${FLOOR_HARDENING:-ON} == OFF ]]; then
      floor_cc_list+=(-static)
    else
      takes -fstack-protector-strong && floor_cc_list+=(-fstack-protector-strong)
      # Undefined first, as a compiler may define it to another level.
      floor_cc_list+=(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
      takes -Wl,-z,relro,-z,now && floor_cc_list+=("-Wl,-z,relro,-z,now")
      local pie=0
      if [[ $(uname -s) == Linux && $(uname -m) =~ ^(x86_64|amd64|i[3-6]86)$ ]] &&
        takes -fPIE -static-pie; then
        pie=1
        floor_cc_list+=(-fPIE -static-pie)
        # Packed only where the C library applies them: the probe must run.
        printf 'static const char *const words[] = {"a", "b"};\nint main(void) { return words[1][0] == %s ? 0 : 1; }\n' \
          "'b'" >"$probe/r.c"
        [[ -z $("$cc" -fPIE -static-pie -Wl,-z,pack-relative-relocs "$probe/r.c" -o "$probe/r" 2>&1) ]] &&
          "$probe/r" && floor_cc_list+=("-Wl,-z,pack-relative-relocs")
      fi
      ((pie)) || { takes -static && floor_cc_list+=(-static); }
    fi
    unset -f takes
    rm -rf "$probe"
  fi
  printf '%s\n' "${floor_cc_list[@]}"
}

# floor_cc SOURCE OUTPUT: builds the floor with the flags above, then
# copies it into place as the benchmarks copy numra: a binary fresh from the
# linker started 6 to 8% slower here than a copy of the same bytes (Linux
# 6.18, ext4), whatever its flags.
floor_cc() {
  floor_cc_flags >/dev/null
  "${CC:-gcc}" "${floor_cc_list[@]}" "$1" -o "$2.linked" &&
    cp "$2.linked" "$2" && rm -f "$2.linked"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  if (($# == 0)); then
    floor_cc_flags | paste -sd ' '
  elif (($# == 2)); then
    floor_cc "$1" "$2"
  else
    echo "usage: bench/floor_cc.sh [SOURCE OUTPUT]" >&2
    exit 2
  fi
fi
