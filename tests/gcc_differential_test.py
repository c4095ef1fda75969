#!/usr/bin/env python3
"""numra against the compiler: numra may rewrite a file only where gcc -E, as C
and as C++, finds no token outside directives and no definition but the
include guard's and the three fields', all with one prefix, each once, none
with parameters, each with a digit in its value or none at all.

Usage: gcc_differential_test.py generated NUMRA [COUNT]
       gcc_differential_test.py testsuite NUMRA [TARBALL]

"generated" checks header-like files made at random (SEED in the environment
chooses another set than the default) from the pieces a
version header and its look-alikes are made of; "testsuite" checks gcc's
own preprocessor tests (gcc/testsuite/gcc.dg/cpp from Debian's gcc-12-source),
each as it stands, with the three definitions after it and before it.
Exits 77 (skipped) where a tool or the sources are missing.
"""
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

FIELDS = ("VERSION_MAJOR", "VERSION_MINOR", "VERSION_BUILD")
COMPILERS = (["gcc", "-x", "c", "-std=gnu17"], ["g++", "-x", "c++", "-std=gnu++17"])


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


def preprocess(compiler, path):
    """What the compiler makes of the file: its definitions and any other
    line, or None where it fails."""
    run = subprocess.run(compiler + ["-E", "-P", "-undef", "-nostdinc", "-dD", "-w", path],
                         capture_output=True, timeout=60)
    if run.returncode != 0:
        return None
    return run.stdout.decode("latin-1").splitlines()


def builtins():
    empty = os.path.join(work, "empty.h")
    open(empty, "w").close()
    return {tuple(c): set(preprocess(c, empty)) for c in COMPILERS}


def compiler_objects(path):
    """Why the compiler's reading of `path` does not allow a rewrite, or
    None where it does."""
    for compiler in COMPILERS:
        lines = preprocess(compiler, path)
        if lines is None:
            continue  # what the compiler rejects, no program includes
        prefix = None
        seen = set()
        others = 0
        for line in lines:
            if line in predefined[tuple(compiler)] or not line.strip():
                continue
            m = re.match(r"#define ([A-Za-z_$\x80-\xff][\w$\x80-\xff]*)(\(?)(.*)$", line)
            if not m:
                if line.strip() == "#pragma once":
                    continue
                return f"{compiler[0]} finds {line!r} outside a definition"
            name, paren, value = m.groups()
            field = next((f for f in FIELDS if name.endswith(f) and
                          (name == f or name[-len(f) - 1] == "_")), None)
            if field is None:
                others += 1
                if others > 1:
                    return f"{compiler[0]} finds a second definition besides the fields: {name}"
                continue
            if paren:
                return f"{compiler[0]} finds {name} with parameters"
            if value.strip() and not re.search(r"[0-9]", value):
                return f"{compiler[0]} finds {name} without a number"
            if field in seen:
                return f"{compiler[0]} finds {field} twice"
            seen.add(field)
            this = name[:-len(field)]
            if prefix is not None and this != prefix:
                return f"{compiler[0]} finds names with two prefixes"
            prefix = this
    return None


def numra_rewrites(path):
    """Whether numra would rewrite the file: a dry run says so without
    writing anything."""
    run = subprocess.run([numra, "--dry-run", "-q", os.path.basename(path), "-incbuild"],
                         cwd=os.path.dirname(path), capture_output=True, timeout=60,
                         stdin=subprocess.DEVNULL)
    if run.returncode not in (0, 1):
        raise SystemExit(f"FAIL: numra exited {run.returncode} on {path}: {run.stderr!r}")
    return run.returncode == 0


failures = 0
checked = 0


def judge(path, what):
    global failures, checked
    if not numra_rewrites(path):
        return
    checked += 1
    objection = compiler_objects(path)
    if objection:
        failures += 1
        if failures <= 20:
            text = open(path, "rb").read()
            print(f"FAIL: numra would rewrite {what}, where {objection}:\n{text!r}\n")


# Pieces of version headers and of what looks like them.
def piece(r):
    prefix = r.choice(["", "", "", "APP_", "API_"])
    name = prefix + r.choice(FIELDS)
    value = r.choice(["1", "42", "0x1F", "010", "-5", "(7u)", "\"3\"", "1'000", "", "@X@",
                      "OTHER", "1 /* c */", "2 // c", "'a'", "3'"])
    return r.choice([
        f"#define {name} {value}\n", f"#define {name}\t{value}\n", f"# define {name} {value}\n",
        f"#define {name}(x) {value}\n", "#ifndef G\n", "#define G\n", "#define G 1\n",
        "#endif\n", "#endif /* G */\n", "#if !defined(G)\n", "#pragma once\n",
        "/* a comment */\n", "/*\n * more\n */\n", "// a line comment\n", "\n", "   \n",
        "#include \"x.h\"\n", "#define OTHER 2\n", "int x;\n", "#if 0\nint y;\n#endif\n",
        "#define S \"/* not a comment\"\n", "#define C '\"'\n", "/* \"unended */\n",
    ])


SPLICES = ["\\\n", "\\ \n", "\\\t\n", "\\\r\n", "\\", "\\\0\n", "\\\\\n\n"]
NOISE = ["*/", "/*", "//", "\"", "'", "\r", "*", "/", "\\\\\n", "#", "x", "R\"x(", ")x\"", "%:"]


COMMENTS = ["", "", "/* c */ ", "// c\n", "/* a\n * b */\n", "/**/", "\n"]
VALUES = ["1", "42", "0x1F", "010", "-5", "(7u)", "\"3\"", "1'000", "", "9 /* 8 */", "2 // 1",
          "R\"x(1)\" /*)x\"", "u8\"2\""]


def plausible(r):
    """A version header as people write them, with comments anywhere."""
    prefix = r.choice(["", "", "APP_"])
    c = lambda: r.choice(COMMENTS)
    # Within a directive: a comment that spans lines goes on with it.
    i = lambda: r.choice(["", "", "/* c */ ", "/* a\n * b */", "/**/"])
    blank = lambda: r.choice([" ", "\t", " /**/ "])
    lines = [f"{i()}#{i()}define{blank()}{prefix}{f} {i()}{r.choice(VALUES)}{c()}\n"
             for f in FIELDS if r.random() < 0.9]
    guard = r.choice(["ifndef", "if", None])
    if guard:
        opening = "#ifndef G\n" if guard == "ifndef" else "#if !defined(G)\n"
        lines = [opening, f"#define G{r.choice(['', ' 1'])}\n"] + lines + [f"#endif{c()}\n"]
    if r.random() < 0.3:
        lines.insert(r.randrange(len(lines) + 1), "#pragma once\n")
    return "".join(c() + line for line in lines)


def generated(r):
    if r.random() < 0.7:
        text = plausible(r)
    else:
        text = "".join(piece(r) for _ in range(r.randrange(1, 9)))
    for _ in range(r.choice([0, 0, 1, 2, 3])):
        at = r.randrange(len(text) + 1)
        text = text[:at] + r.choice(SPLICES + NOISE) + text[at:]
    if r.random() < 0.2:
        text = text.replace("\n", "\r\n")
    return text


def main():
    global numra, work, predefined
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    mode, numra = sys.argv[1], os.path.abspath(sys.argv[2])
    for tool in ("gcc", "g++"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed")
    work = tempfile.mkdtemp()
    try:
        predefined = builtins()
        if mode == "generated":
            count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
            r = random.Random(int(os.environ.get("SEED", "22")))
            for i in range(count):
                path = os.path.join(work, "version.h")
                with open(path, "wb") as f:
                    f.write(generated(r).encode("latin-1"))
                judge(path, f"generated file {i}")
        else:
            tarballs = [sys.argv[3]] if len(sys.argv) > 3 else sorted(
                glob.glob("/usr/src/gcc-12/gcc-*.tar.*"))
            if not tarballs or not os.path.exists(tarballs[0]):
                skip("gcc's sources are not installed (Debian's gcc-12-source)")
            with tarfile.open(tarballs[0]) as tar:
                members = [m for m in tar.getmembers()
                           if m.isfile() and "/gcc/testsuite/gcc.dg/cpp/" in m.name]
                sources = [(m.name, tar.extractfile(m).read()) for m in members]
            if not sources:
                skip(f"{tarballs[0]} holds no gcc/testsuite/gcc.dg/cpp")
            fields = b"#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n"
            for name, text in sources:
                for variant, body in (("as it is", text), ("then the fields", text + b"\n" + fields),
                                      ("after the fields", fields + text)):
                    path = os.path.join(work, "version.h")
                    with open(path, "wb") as f:
                        f.write(body)
                    judge(path, f"{name}, {variant}")
            print(f"{len(sources)} files of gcc's preprocessor tests")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{checked} files that numra would rewrite checked, {failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
