#!/usr/bin/env python3
"""numra against the compiler: numra may rewrite a file only where gcc -E, as C
and as C++, finds no token outside directives and no definition but the
include guard's and the three fields', all with one prefix, each once, none
with parameters; and where each field's value, compiled into
`unsigned long long v[] = {P##VERSION_MAJOR, ...}` and printed, is the number
`numra --show` prints, or numra warned. An empty value, and a string literal
of digits (with a warning), are numra's to write as a number; any other value
must be one unsigned integer literal, in at most one pair of parentheses.
Files holding a trigraph are read with -std=c17 too, and a file that numra
refuses for its trigraphs, where -std=c17 and -std=gnu17 find the same
tokens, is counted as a false refusal (a count, not a failure).

Usage: gcc_differential_test.py generated NUMRA [COUNT]
       gcc_differential_test.py testsuite NUMRA [TARBALL]
       gcc_differential_test.py system NUMRA [DIRECTORY]

"generated" checks header-like files made at random (SEED in the environment
chooses another set than the default) from the pieces a
version header and its look-alikes are made of; "testsuite" checks gcc's
own preprocessor tests (gcc/testsuite/gcc.dg/cpp from Debian's gcc-12-source),
each as it stands, with the three definitions after it and before it;
"system" does the same with the files under /usr/include that hold a
trigraph.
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
GNU_C = ("gcc", "-x", "c", "-std=gnu17")
ISO_C = ("gcc", "-x", "c", "-std=c17")
COMPILERS = (GNU_C, ("g++", "-x", "c++", "-std=gnu++17"))
TRIGRAPH = re.compile(rb"\?\?[=/'()!<>-]")
WARNING = re.compile(r"^numra: warning:", re.M)
# One unsigned integer literal, as C17 and C++17 write it.
LITERAL = re.compile(r"""(?:0[xX][0-9a-fA-F](?:'?[0-9a-fA-F])*|0[bB][01](?:'?[01])*
                         |0(?:'?[0-7])*|[1-9](?:'?[0-9])*)
                         (?:[uU](?:ll|LL|l|L)?|(?:ll|LL|l|L)[uU]?)?""", re.X)
DIGIT_STRING = re.compile(r'(?:u8|u|U|L)?"[0-9]+"')


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


def preprocess(compiler, path):
    """What the compiler makes of the file: its definitions and any other
    line, or None where it fails."""
    run = subprocess.run(list(compiler) + ["-E", "-P", "-undef", "-nostdinc", "-dD", "-w", path],
                         capture_output=True, timeout=60)
    if run.returncode != 0:
        return None
    return run.stdout.decode("latin-1").splitlines()


def builtins():
    empty = os.path.join(work, "empty.h")
    open(empty, "w").close()
    return {c: set(preprocess(c, empty) or ()) for c in COMPILERS + (ISO_C,)}


def compilers_for(text):
    return COMPILERS + (ISO_C,) if TRIGRAPH.search(text) else COMPILERS


def compiler_reading(path, text):
    """Why the compiler's reading of `path` does not allow a rewrite, or
    None, and what each compiler that reads the file defines the fields as:
    {compiler: {field: value}}, and the prefix."""
    values = {}
    prefix = None
    for compiler in compilers_for(text):
        lines = preprocess(compiler, path)
        if lines is None:
            continue  # what the compiler rejects, no program includes
        seen = {}
        others = 0
        for line in lines:
            if line in predefined[compiler] or not line.strip():
                continue
            m = re.match(r"#define ([A-Za-z_$\x80-\xff][\w$\x80-\xff]*)(\(?)(.*)$", line)
            if not m:
                if line.strip() == "#pragma once":
                    continue
                return f"{compiler[0]} {compiler[3]} finds {line!r} outside a definition", None, None
            name, paren, value = m.groups()
            field = next((f for f in FIELDS if name.endswith(f) and
                          (name == f or name[-len(f) - 1] == "_")), None)
            if field is None:
                others += 1
                if others > 1:
                    return (f"{compiler[0]} {compiler[3]} finds a second definition besides the fields: "
                            f"{name}", None, None)
                continue
            if paren:
                return f"{compiler[0]} {compiler[3]} finds {name} with parameters", None, None
            if field in seen:
                return f"{compiler[0]} {compiler[3]} finds {field} twice", None, None
            seen[field] = value.strip()
            this = name[:-len(field)]
            if prefix is not None and this != prefix:
                return f"{compiler[0]} {compiler[3]} finds names with two prefixes", None, None
            prefix = this
        values[compiler] = seen
    return None, values, prefix or ""


PROGRAM = """#include "{header}"
#ifdef __cplusplus
extern "C"
#endif
int printf(const char *, ...);
unsigned long long v[] = {{{fields}}};
int main(void) {{
  for (unsigned i = 0; i < sizeof v / sizeof v[0]; i++) printf("%llu\\n", v[i]);
  return 0;
}}
"""


def compiled_values(compiler, path, names):
    """The values gcc gives the macros `names` where the file is included,
    as they fill the array, or None where the program does not compile."""
    source = os.path.join(work, "values.c")
    with open(source, "w") as f:
        f.write(PROGRAM.format(header=path, fields=", ".join(names)))
    obj, exe = os.path.join(work, "values.o"), os.path.join(work, "values")
    run = subprocess.run(list(compiler) + ["-undef", "-nostdinc", "-w", "-c", source, "-o", obj],
                         capture_output=True, timeout=60)
    if run.returncode != 0:
        return None
    subprocess.run(["gcc", obj, "-o", exe], check=True, capture_output=True, timeout=60)
    run = subprocess.run([exe], check=True, capture_output=True, timeout=60)
    return [int(x) for x in run.stdout.split()]


def evaluate(compiler, path, prefix, fields):
    """{field: [value, ...]} of the fields that compile, as gcc gives them:
    one value each, unless a field fills more than one element."""
    if not fields:
        return {}
    got = compiled_values(compiler, path, [prefix + f for f in fields])
    if got is not None and len(got) == len(fields):
        return {f: [v] for f, v in zip(fields, got)}
    result = {}
    for field in fields:
        one = compiled_values(compiler, path, [prefix + field])
        if one is not None:
            result[field] = one
    return result


def one_literal(value):
    """Whether a value as gcc -E gives it is one unsigned integer literal
    that fits in unsigned long long, in at most one pair of parentheses."""
    m = re.fullmatch(r"\(\s*(.*?)\s*\)|(.*)", value.strip(), re.S)
    inner = (m.group(1) if m.group(1) is not None else m.group(2)).strip()
    if not LITERAL.fullmatch(inner):
        return False
    digits = re.match(r"0[xXbB]?[0-9a-fA-F']*|[0-9']+", inner).group(0).replace("'", "")
    base = 16 if digits[:2] in ("0x", "0X") else 2 if digits[:2] in ("0b", "0B") else \
        8 if digits.startswith("0") and len(digits) > 1 else 10
    number = int(digits[2:] if base in (2, 16) else digits, base)
    return number < 2 ** 64


def value_objects(path, values, prefix, shown, warned):
    """Why the values numra would write back are not what the compiler
    sees, or None."""
    if shown is None:
        if any(v for v in values.values()):
            return "numra --show prints no M.N.B for a file that defines a field"
        return None  # a file still to be filled
    numbers = {}
    for i, field in enumerate(FIELDS):
        texts = {c: v[field] for c, v in values.items() if field in v}
        if not texts or all(t == "" for t in texts.values()):
            continue  # nothing to keep: numra's to fill
        strings = [t for t in texts.values() if re.match(r'(?:u8|u|U|L)?R?"', t)]
        if strings:
            if not all(DIGIT_STRING.fullmatch(t) for t in strings):
                return f"{prefix}{field} is {strings[0]}, not a string of digits"
            if not warned:
                return f"{prefix}{field} is the string {strings[0]}, and numra gives no warning"
            continue
        for compiler, t in texts.items():
            if not one_literal(t):
                return f"{compiler[0]} {compiler[3]} finds {prefix}{field} {t!r}, not one unsigned integer literal"
        numbers[field] = texts
    # Each compiler's values of the fields it defines, in one program.
    evaluated = set()
    for compiler in values:
        fields = [f for f in FIELDS if f in numbers and compiler in numbers[f]]
        for field, got in evaluate(compiler, path, prefix, fields).items():
            evaluated.add(field)
            if len(got) != 1:
                return f"{compiler[0]} {compiler[3]} gives {prefix}{field} as {len(got)} values"
            i, got = FIELDS.index(field), got[0]
            if got != shown[i] and not warned:
                return (f"{compiler[0]} {compiler[3]} gives {prefix}{field} {got}, numra --show "
                        f"{shown[i]}, and numra gives no warning")
    for field in numbers:
        if field not in evaluated:
            return f"no compiler evaluates {prefix}{field} ({next(iter(numbers[field].values()))!r})"
    return None


def numra_run(path, *args):
    run = subprocess.run([numra, *args, "--", os.path.basename(path)] +
                         (["-incbuild"] if "--dry-run" in args else []),
                         cwd=os.path.dirname(path), capture_output=True, timeout=60,
                         stdin=subprocess.DEVNULL)
    if run.returncode not in (0, 1):
        raise SystemExit(f"FAIL: numra exited {run.returncode} on {path}: {run.stderr!r}")
    return run.returncode, run.stdout.decode("latin-1"), run.stderr.decode("latin-1")


def numra_rewrites(path):
    """Whether numra would rewrite the file: a dry run says so without
    writing anything."""
    return numra_run(path, "--dry-run")[0] == 0


def same_tokens(path):
    """Whether gcc -std=c17 -E and -std=gnu17 -E read the file alike: the
    same tokens, and the same errors (an #error's text is tokens too)."""
    def tokens(compiler):
        run = subprocess.run(list(compiler) + ["-E", "-P", "-undef", "-nostdinc", "-dD", "-w", path],
                             capture_output=True, timeout=60)
        return (run.returncode == 0, " ".join(run.stdout.decode("latin-1").split()),
                " ".join(run.stderr.decode("latin-1").split()))
    return tokens(ISO_C) == tokens(GNU_C)


failures = 0
checked = 0
values_checked = 0
trigraph_files = 0
# Refusals of files holding a trigraph, where the file without its
# trigraphs would be rewritten: all of them, and those where c17 and gnu17
# find the same tokens.
trigraph_refusals = 0
false_refusals = []
# Refusals that name a trigraph, each with whether c17 and gnu17 find the
# same tokens.
named_refusals = []


kinds = {}


def fail(what, objection, path):
    global failures
    failures += 1
    # The kind of failure: the objection without its names and values.
    kind = re.sub(r"'[^']*'|\"[^\"]*\"|\b[A-Z_]*VERSION_[A-Z]+\b|\b\d+\b", "_", objection)
    kinds[kind] = kinds.get(kind, 0) + 1
    if failures <= 20:
        text = open(path, "rb").read()
        print(f"FAIL: numra would rewrite {what}, where {objection}:\n{text!r}\n")


def judge(path, what):
    global checked, values_checked, trigraph_files, trigraph_refusals
    text = open(path, "rb").read()
    code, out, _ = numra_run(path, "--dry-run")
    rewrites = code == 0
    if TRIGRAPH.search(text):
        trigraph_files += 1
        if not rewrites and re.search(r"^Line \d+ of .*trigraph", out, re.M | re.I):
            named_refusals.append((what, same_tokens(path)))
        if not rewrites:
            # The same file with each trigraph broken up.
            plain = path + ".plain.h"
            with open(plain, "wb") as f:
                f.write(TRIGRAPH.sub(lambda m: m.group(0)[1:], text))
            if numra_rewrites(plain):
                trigraph_refusals += 1
                if same_tokens(path):
                    false_refusals.append(what)
            os.unlink(plain)
    if not rewrites:
        return
    checked += 1
    objection, values, prefix = compiler_reading(path, text)
    if objection:
        fail(what, objection, path)
        return
    code, out, err = numra_run(path, "--show")
    m = re.search(r"^(\d+)\.(\d+)\.(\d+)$", out, re.M)
    shown = [int(x) for x in m.groups()] if m else None
    warned = bool(WARNING.search(err)) or bool(WARNING.search(numra_run(path, "--dry-run")[2]))
    objection = value_objects(path, values, prefix, shown, warned)
    values_checked += 1
    if objection:
        fail(what, objection, path)


# Pieces of version headers and of what looks like them.
VALUE_FORMS = ["1", "42", "0x1F", "010", "-5", "(7u)", "\"3\"", "1'000", "", "@X@", "OTHER",
               "1 /* c */", "2 // c", "'a'", "3'", "-1", "(1<<4)", "(2+3)", "~-8", "'1'", "1e3",
               "1.5", "7 ## 0", "BASE+1", "f(1)", "99999999999999999999999", "1; int lost",
               "18446744073709551615u", "18446744073709551616", "70000", "0b101", "0B1'1",
               "1u", "2UL", "3llu", "4LLU", "5lu", "6lL", "0XffLL", "((1))", "( 9 )", "(1", "09",
               "+1", "\"12\"", "\"1a\"", "L\"3\"", "1 2", "1,2", "0x", "1 /* 8 */", "/* 8 */ 1"]
TRIGRAPH_PIECES = [
    "??=define VERSION_MAJOR 3\n", "#define VERSION_MINOR 4 ??/\n+1\n", "// c ??/\n#define OTHER 5\n",
    "/* c *??/\n/ #define OTHER 6 /* */\n", "#define S \"??=\"\n", "/* ??= ??( in a comment */\n",
    "#define T ??(\n", "#define VERSION_BUILD 7 /* ??/ */\n", "#define VERSION_BUILD ??-1\n",
    "// ??=\n", "#define VERSION_MAJOR 1 // ??/\n#define VERSION_MINOR 2\n",
]
TRIGRAPHS = ["??=", "??/", "??'", "??(", "??)", "??!", "??<", "??>", "??-", "??/\n"]


def piece(r):
    prefix = r.choice(["", "", "", "APP_", "API_"])
    name = prefix + r.choice(FIELDS)
    value = r.choice(VALUE_FORMS)
    if r.random() < 0.08:
        return r.choice(TRIGRAPH_PIECES)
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


COMMENTS = ["", "", "/* c */ ", "// c\n", "/* a\n * b */\n", "/**/", "\n", "/* 8 */ "]
# Comments with trigraphs, in some of the files.
TRIGRAPH_COMMENTS = ["/* ??= */ ", "// ??/\n", "/* ??) */\n"]
VALUES = ["1", "42", "0x1F", "010", "-5", "(7u)", "\"3\"", "1'000", "", "9 /* 8 */", "2 // 1",
          "R\"x(1)\" /*)x\"", "u8\"2\"", "7", "(3)", "12u", "0b11", "65535", "65536"]


def plausible(r):
    """A version header as people write them, with comments anywhere."""
    prefix = r.choice(["", "", "APP_"])
    trigraphs = r.random() < 0.15
    comments = COMMENTS + (TRIGRAPH_COMMENTS if trigraphs else [])
    c = lambda: r.choice(comments)
    # Within a directive: a comment that spans lines goes on with it.
    within = ["", "", "/* c */ ", "/* a\n * b */", "/**/", "/* 8 */"] + (["/* *??/\n/"] if trigraphs else [])
    i = lambda: r.choice(within)
    blank = lambda: r.choice([" ", "\t", " /**/ "])
    value = lambda: r.choice(VALUES if r.random() < 0.7 else VALUE_FORMS)
    lines = [f"{i()}#{i()}define{blank()}{prefix}{f} {i()}{value()}{c()}\n"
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
    if r.random() < 0.1:
        at = r.randrange(len(text) + 1)
        text = text[:at] + r.choice(TRIGRAPHS) + text[at:]
    if r.random() < 0.2:
        text = text.replace("\n", "\r\n")
    return text


FIELD_LINES = b"#define VERSION_MAJOR 1\n#define VERSION_MINOR 2\n#define VERSION_BUILD 3\n"


def judge_with_fields(sources):
    for name, text in sources:
        for variant, body in (("as it is", text), ("then the fields", text + b"\n" + FIELD_LINES),
                              ("after the fields", FIELD_LINES + text)):
            path = os.path.join(work, "version.h")
            with open(path, "wb") as f:
                f.write(body)
            judge(path, f"{name}, {variant}")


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
        elif mode == "testsuite":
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
            judge_with_fields(sources)
            print(f"{len(sources)} files of gcc's preprocessor tests")
        elif mode == "system":
            top = sys.argv[3] if len(sys.argv) > 3 else "/usr/include"
            sources = []
            for directory, _, files in os.walk(top):
                for name in sorted(files):
                    path = os.path.join(directory, name)
                    try:
                        text = open(path, "rb").read()
                    except OSError:
                        continue
                    if TRIGRAPH.search(text):
                        sources.append((path, text))
            if not sources:
                skip(f"no file under {top} holds a trigraph")
            judge_with_fields(sources)
            print(f"{len(sources)} files under {top} that hold a trigraph")
        else:
            raise SystemExit(__doc__)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{trigraph_files} files with a trigraph: {trigraph_refusals} refused that numra would rewrite "
          f"without their trigraphs, {len(false_refusals)} of them false refusals (the same tokens "
          f"with -std=c17 and -std=gnu17)")
    print(f"{len(named_refusals)} refusals name a trigraph, "
          f"{sum(1 for _, same in named_refusals if same)} of them where -std=c17 and -std=gnu17 "
          f"find the same tokens")
    for what in [what for what, same in named_refusals if same][:5]:
        print(f"  names a trigraph, the same tokens: {what}")
    for what in false_refusals[:10]:
        print(f"  false refusal: {what}")
    print(f"{checked} files that numra would rewrite checked, the values of {values_checked}, "
          f"{failures} failed")
    for kind, count in sorted(kinds.items(), key=lambda k: -k[1]):
        print(f"  {count} x {kind}")
    if checked == 0 and mode != "system":
        print("FAIL: numra rewrote none of the files, so nothing was compared")
        sys.exit(1)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
