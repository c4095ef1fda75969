#!/usr/bin/env bash
# The build-system guide's version resource: a program cross-built for
# Windows with MinGW's windres, whose VERSIONINFO comes from numra's header,
# raised on every build by numra.exe from this build's package. The numbers
# are read back from the .exe: FILEVERSION, PRODUCTVERSION and the
# FileVersion text.
# Usage: version_resource_test.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE
set -u
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
toolchain=$3
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

# "FILEVERSION PRODUCTVERSION FileVersion" of a PE file's version resource.
versions() {
  python3 - "$1" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO's signature
if at < 0:
    print("no version resource")
    sys.exit()
_, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, at)
def dotted(ms, ls):
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
# The key and its value, each UTF-16 and ended by a 0, the value aligned
# to four bytes after the key.
text = data.find("FileVersion\0".encode("utf-16-le"), at)
words = data[text:text + 256].decode("utf-16-le", "replace").split("\0")
value = [word for word in words[1:] if word][0]
print(dotted(file_ms, file_ls), dotted(product_ms, product_ls), value)
PYTHON
}

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null || exit 1
src="$work/src" bin="$work/build"
cp -r "$source_dir/tests/resource_client" "$src"
cmake -S "$src" -B "$bin" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dnumra_DIR="$work/prefix/lib/cmake/numra" \
  "-DVERSION_ARGUMENTS=FIRST;1.4.0" >"$work/log" 2>&1 || { echo "FAIL: configure"; cat "$work/log"; exit 1; }
check "windres compiles the resource" "$(grep -c 'CMAKE_RC_COMPILER ".*windres' "$bin"/CMakeFiles/*/CMakeRCCompiler.cmake)" 1
for expected in 1 2 3; do
  cmake --build "$bin" >>"$work/log" 2>&1 || { echo "FAIL: build $expected"; cat "$work/log"; }
  check "build $expected: the version resource" "$(versions "$bin/app.exe")" "1.4.$expected.0 1.4.$expected.0 1.4.$expected.0"
done
summary
