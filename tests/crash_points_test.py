#!/usr/bin/env python3
"""A run killed at any of its system calls: numra under strace, killed
(SIGKILL, which nothing can catch) at each call that a clean run of the same
case makes, in turn, on every path that writes a header.

Usage: crash_points_test.py NUMRA [CASE...]

After each kill the header compiles with the numbers it had or with the
new ones (a first run's header may also be missing or empty), and a copy
(--copy-to) holds its old numbers or the header's. Then a writing run
succeeds, raises what it finds, and the directories of the header and of
the copy hold exactly what they held before, and nothing of the killed
run's. Each kill runs in a directory of its own, removed afterwards.

CASE, or CRASH_POINTS_CASES in the environment (names separated by commas),
chooses the cases to run; `crash_points_test.py NUMRA list` names them.
CRASH_POINTS_JOBS sets how many kills run at once (default: the CPUs, at
most 8). A case that needs what this machine lacks (root, a bind mount, the
user nobody) is skipped saying why; the whole test exits 77 (skipped) where
strace, gcc or ptrace is missing, and 1 where any kill point fails.
"""
import collections
import concurrent.futures
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

COPY_LINE = "/* Written by numra --copy-to; edit the header it copies, not this file. */\n"
COPY = "out/version.h"
ANSWERS = b"2\n0\n5\n"
# Makes a header longer than the one numra writes, which a rewrite in place
# then pads with blanks and truncates.
LONGER = "/* The numbers of the release, raised by the build. */\n"
# LeakSanitizer cannot work under ptrace; a sanitized build is traced as any other.
ENVIRONMENT = dict(os.environ, LC_ALL="C",
                   ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                       "detect_leaks=0"])))


def header_text(numbers):
    major, minor, build = numbers
    return ("#ifndef _VERSION_\n#define _VERSION_\n\n"
            f"#define VERSION_MAJOR\t{major}\n#define VERSION_MINOR\t{minor}\n"
            f"#define VERSION_BUILD\t{build}\n\n#endif /* _VERSION_ */\n")


Case = collections.namedtuple("Case", [
    "name",     # what CASE names
    "what",     # the path of the code it takes
    "setup",    # how its directory is made: plain, readonly, bind
    "header",   # the header, relative to the case's directory
    "old",      # its numbers before the run, or None where it is missing
    "longer",   # whether it is longer than the header written, which then is padded
    "copy",     # the copy's path or None; True where it holds the old numbers
    "args",     # the killed run's arguments
    "stdin",    # its answers, or None
    "new",      # the numbers it writes
    "dirs",     # each directory that is looked at, with what it must hold
])

CASES = [
    Case("rename", "a raise, through a temporary file renamed over the header",
         "plain", "version.h", (1, 4, 27), False, None, ["version.h", "-incbuild"], None,
         (1, 4, 28), {".": ["version.h"]}),
    Case("in-place-readonly", "a header rewritten in place: its directory refuses new files",
         "readonly", "ro/version.h", (1, 4, 27), True, None, ["ro/version.h", "-incbuild"], None,
         (1, 4, 28), {".": ["ro"], "ro": ["version.h"]}),
    Case("in-place-bind", "a header rewritten in place: a bind mount, which no rename replaces",
         "bind", "ctr/version.h", (1, 4, 27), True, None, ["ctr/version.h", "-incbuild"], None,
         (1, 4, 28), {".": ["ctr", "src"], "ctr": ["version.h"], "src": ["version.h"]}),
    Case("first-run", "a first run: the header is missing",
         "plain", "version.h", None, False, None, ["version.h", "-incbuild"], None, (0, 0, 1),
         {".": ["version.h"]}),
    Case("copy-to-new", "--copy-to, the copy missing",
         "plain", "version.h", (1, 4, 27), False, False,
         ["-q", "--copy-to", COPY, "version.h", "-incbuild"], None, (1, 4, 28),
         {".": ["out", "version.h"], "out": ["version.h"]}),
    Case("copy-to-replace", "--copy-to, the copy holding the old numbers",
         "plain", "version.h", (1, 4, 27), False, True,
         ["-q", "--copy-to", COPY, "version.h", "-incbuild"], None, (1, 4, 28),
         {".": ["out", "version.h"], "out": ["version.h"]}),
    Case("dialogue", "the dialogue, its answers on standard input",
         "plain", "version.h", (1, 4, 27), False, None, ["version.h"], ANSWERS, (2, 0, 5),
         {".": ["version.h"]}),
]


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


class Skipped(Exception):
    pass


class Machine:
    """What the cases need from this machine, found once."""

    def __init__(self, numra, scratch):
        self.numra = numra
        self.scratch = scratch
        self.nobody_numra = None
        self.nobody_why = None
        self.bind_why = None

    def numra_for(self, case):
        return self.nobody_numra if case.setup == "readonly" else self.numra

    def check_nobody(self):
        # The tool copied where the user nobody may run it, since the build
        # tree may lie in a directory that only its owner may enter.
        if os.geteuid() != 0:
            return "needs root to run as the user nobody"
        try:
            pwd.getpwnam("nobody")
        except KeyError:
            return "there is no user nobody"
        tools = os.path.join(self.scratch, "tools")
        os.mkdir(tools)
        os.chmod(self.scratch, 0o755)
        os.chmod(tools, 0o755)
        self.nobody_numra = os.path.join(tools, "numra")
        shutil.copy(self.numra, self.nobody_numra)
        os.chmod(self.nobody_numra, 0o755)
        probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-u", "nobody",
                                self.nobody_numra, "--version"], capture_output=True,
                               env=ENVIRONMENT)
        if probe.returncode != 0:
            return "the user nobody cannot run numra from " + tools
        return None

    def prepare(self, case):
        if case.setup == "readonly":
            if self.nobody_why is None and self.nobody_numra is None:
                self.nobody_why = self.check_nobody() or ""
            if self.nobody_why:
                raise Skipped(self.nobody_why)
        if case.setup == "bind" and self.bind_why is None:
            self.bind_why = ""
            try:
                with CaseDirectory(self, case):
                    pass
            except Skipped as e:
                self.bind_why = str(e)
        if case.setup == "bind" and self.bind_why:
            raise Skipped(self.bind_why)


class CaseDirectory:
    """A directory of its own for one run of a case, set up as the case
    says, and removed afterwards."""

    def __init__(self, machine, case):
        self.machine = machine
        self.case = case
        self.mounted = None

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="case-", dir=self.machine.scratch)
        try:
            self.build()
        except BaseException:
            self.remove()
            raise
        return self

    def build(self):
        case = self.case
        join = lambda *p: os.path.join(self.path, *p)
        if case.setup == "readonly":
            os.chmod(self.path, 0o755)
            os.mkdir(join("ro"), 0o755)
        elif case.setup == "bind":
            os.mkdir(join("src"))
            os.mkdir(join("ctr"))
            write(join("ctr", "version.h"), "")
        if case.copy is not None:
            os.mkdir(join("out"))
        target = join("src", "version.h") if case.setup == "bind" else join(case.header)
        if case.old is not None:
            write(target, (LONGER if case.longer else "") + header_text(case.old))
        if case.copy:
            write(join(COPY), COPY_LINE + header_text(case.old))
        if case.setup == "readonly":
            os.chmod(target, 0o666)
            os.chmod(join("ro"), 0o555)
        elif case.setup == "bind":
            mount = subprocess.run(["mount", "--bind", target, join("ctr", "version.h")],
                                   capture_output=True)
            if mount.returncode != 0:
                why = (mount.stderr.decode(errors="replace").strip().splitlines() or [""])[0]
                raise Skipped(f"cannot bind-mount a file here (needs root and mount(8)): {why}")
            self.mounted = join("ctr", "version.h")

    def remove(self):
        if self.mounted and subprocess.run(["umount", self.mounted],
                                           capture_output=True).returncode != 0:
            print(f"warning: {self.mounted} stays mounted; {self.path} is left as it is")
            return  # never delete what a mount may still show
        if os.path.isdir(os.path.join(self.path, "ro")):
            os.chmod(os.path.join(self.path, "ro"), 0o755)
        shutil.rmtree(self.path, ignore_errors=True)

    def __exit__(self, *exc):
        self.remove()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def traced(machine, case, directory, strace_args):
    command = ["strace", "-f"] + strace_args
    if case.setup == "readonly":
        command += ["-u", "nobody"]
    command += [machine.numra_for(case)] + case.args
    return subprocess.run(command, cwd=directory, input=case.stdin or b"",
                          capture_output=True, env=ENVIRONMENT)


def writing_run(machine, case, directory):
    """A run that writes the header, and the copy where the case has one."""
    args = ["-q"]
    if case.copy is not None:
        args += ["--copy-to", COPY]
    args += [case.header, "-incbuild"]
    command = [machine.numra_for(case)] + args
    user = {}
    if case.setup == "readonly":
        nobody = pwd.getpwnam("nobody")
        user = dict(user=nobody.pw_uid, group=nobody.pw_gid, extra_groups=[])
    return subprocess.run(command, cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, env=ENVIRONMENT, **user)


SYSCALL = re.compile(r"^\d+\s+([a-z_0-9]+)\(")


def kill_points(machine, case):
    """Every call of a clean run, as (name, its count among calls of that
    name), in the order made."""
    with CaseDirectory(machine, case) as d:
        trace = os.path.join(machine.scratch, f"trace-{case.name}")
        run = traced(machine, case, d.path, ["-qq", "-e", "trace=all", "-o", trace])
        if run.returncode != 0:
            raise RuntimeError(f"{case.name}: the clean run failed ({run.returncode}): "
                               f"{run.stderr.decode(errors='replace')}")
        # The case is set up as meant: a clean run writes and leaves nothing.
        written = numbers_in(os.path.join(d.path, case.header), [case.new])
        if written != case.new or extra(listing(d.path, case), case):
            raise RuntimeError(f"{case.name}: the clean run left the header {written}, and "
                               f"{extra(listing(d.path, case), case) or 'nothing else'}")
        counts = collections.Counter()
        points = []
        with open(trace) as f:
            for line in f:
                m = SYSCALL.match(line)
                if m and "resumed>" not in line:
                    counts[m.group(1)] += 1
                    points.append((m.group(1), counts[m.group(1)]))
        os.unlink(trace)
        return points


CHECK_PROGRAM = """#include "{header}"
#if !defined VERSION_MAJOR || !defined VERSION_MINOR || !defined VERSION_BUILD
#error "not all three numbers are defined"
#endif
static const int numbers[] = {{VERSION_MAJOR, VERSION_MINOR, VERSION_BUILD}};
{choices}
#else
#error "other numbers"
#endif
"""


def numbers_in(path, choices):
    """Which of `choices` (numbers) the file at `path` defines as C reads it,
    or a description of what is wrong with it."""
    text = "\n".join(
        f"#{'if' if i == 0 else 'elif'} VERSION_MAJOR == {a} && VERSION_MINOR == {b} && "
        f"VERSION_BUILD == {c}\n#pragma message \"numbers {i}\""
        for i, (a, b, c) in enumerate(choices))
    program = CHECK_PROGRAM.format(header=path, choices=text)
    run = subprocess.run(["gcc", "-x", "c", "-std=c11", "-fsyntax-only", "-"],
                         input=program.encode(), capture_output=True, env=ENVIRONMENT)
    err = run.stderr.decode(errors="replace")
    m = re.search(r"numbers (\d+)", err)
    if run.returncode == 0 and m:
        return choices[int(m.group(1))]
    with open(path, "rb") as f:
        content = f.read()
    first = next((l for l in err.splitlines() if "error" in l), err.strip())
    return f"does not compile with {' or '.join('.'.join(map(str, c)) for c in choices)}: " \
           f"{first.split(': ', 1)[-1]}; it holds {content[:160]!r}"


def file_state(path):
    try:
        return "empty" if os.stat(path).st_size == 0 else "present"
    except FileNotFoundError:
        return "missing"


def listing(directory, case):
    return {sub: sorted(os.listdir(os.path.join(directory, sub))) for sub in case.dirs}


def extra(found, case, missing=True):
    """What the directories hold beyond what the case expects, as paths, and
    (where `missing`) what they lack of it."""
    return [os.path.normpath(os.path.join(sub, name)) for sub, names in found.items()
            for name in names if name not in case.dirs[sub]] + \
           [os.path.normpath(os.path.join(sub, name)) + " (missing)"
            for sub, names in case.dirs.items() for name in names
            if missing and name not in found[sub]]


def raised(numbers):
    return (numbers[0], numbers[1], numbers[2] + 1)


Result = collections.namedtuple("Result", [
    "killed",   # whether the run died at the point (strace acts only after the first execve)
    "header",   # what the kill left in the header: old, new, missing, empty or bad
    "left",     # whether the kill left a file of the run's beside the header or the copy
    "faults",   # what went wrong, each naming the point
])


def try_kill(machine, case, index, point):
    """Kills the case's run at `point`, then checks what it and the next
    run that writes left."""
    name, count = point
    where = f"{case.name}: killed on entry to call {index} ({name} #{count})"
    faults = []
    with CaseDirectory(machine, case) as d:
        header = os.path.join(d.path, case.header)
        run = traced(machine, case, d.path,
                     ["-qq", "-o", "/dev/null", "-e", f"inject={name}:signal=KILL:when={count}"])
        killed = run.returncode in (-9, 137)
        if not killed and run.returncode != 0:
            faults.append(f"{where}: not killed, yet it failed ({run.returncode}): "
                          f"{run.stderr.decode(errors='replace').strip()}")
        # The header holds the old numbers or the new ones.
        state = file_state(header)
        now = None
        if case.old is None and state in ("missing", "empty"):
            pass
        elif state == "missing":
            faults.append(f"{where}: the header is gone")
        else:
            choices = [case.new] if case.old is None else [case.old, case.new]
            now = numbers_in(header, choices)
            if isinstance(now, str):
                faults.append(f"{where}: the header {now}")
                now, state = None, "bad"
            else:
                state = "new" if now == case.new else "old"
        # The copy holds what it held, or the header's new numbers.
        if case.copy is not None:
            copy = os.path.join(d.path, COPY)
            copy_state = file_state(copy)
            if copy_state == "missing" and not case.copy:
                pass
            elif copy_state == "missing":
                faults.append(f"{where}: the copy is gone")
            else:
                choices = [case.old, case.new] if case.copy else [case.new]
                copied = numbers_in(copy, choices)
                if isinstance(copied, str):
                    faults.append(f"{where}: the copy {copied}")
                elif copied == case.new and now != case.new:
                    faults.append(f"{where}: the copy holds the new numbers, the header not")
        left_by_kill = extra(listing(d.path, case), case, missing=False)

        # A writing run finds what the kill left, and leaves nothing of it.
        after = writing_run(machine, case, d.path)
        expected = raised(now) if now is not None else (0, 0, 1)
        if after.returncode != 0:
            faults.append(f"{where}: the next run failed ({after.returncode}): "
                          f"{after.stderr.decode(errors='replace').strip()}")
        elif file_state(header) != "present" or numbers_in(header, [expected]) != expected:
            faults.append(f"{where}: the next run did not leave "
                          f"{'.'.join(map(str, expected))} in the header")
        elif case.copy is not None and numbers_in(os.path.join(d.path, COPY),
                                                  [expected]) != expected:
            faults.append(f"{where}: the next run did not copy {'.'.join(map(str, expected))}")
        left = extra(listing(d.path, case), case)
        if left:
            # How long it stays: gone after which of the writing runs, if any.
            still, runs = left, 1
            while still and runs < 3:
                writing_run(machine, case, d.path)
                still, runs = extra(listing(d.path, case), case), runs + 1
            faults.append(
                f"{where}: the next run that writes left {', '.join(left)}" +
                (f" (the kill left {', '.join(left_by_kill)})" if left_by_kill != left else "") +
                (f"; still there after {runs} such runs: {', '.join(still)}" if still else
                 f"; gone after {runs} such runs"))
    return Result(killed, state, bool(left_by_kill), faults)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    numra = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or [n for n in os.environ.get("CRASH_POINTS_CASES", "").split(",") if n]
    if names == ["list"]:
        for case in CASES:
            print(f"{case.name}: {case.what}")
        return
    unknown = [n for n in names if n not in {c.name for c in CASES}]
    if unknown:
        raise SystemExit(f"no such case: {', '.join(unknown)} (try: list)")
    cases = [c for c in CASES if not names or c.name in names]
    for tool in ("strace", "gcc"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed")
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True)
    if probe.returncode != 0:
        skip("strace cannot trace here (ptrace is not permitted): " +
             probe.stderr.decode(errors="replace").strip())
    jobs = int(os.environ.get("CRASH_POINTS_JOBS", "0")) or min(8, os.cpu_count() or 2)

    scratch = tempfile.mkdtemp(prefix="numra-crash-")
    machine = Machine(numra, scratch)
    failures = 0
    ran = 0
    start = time.monotonic()
    try:
        for case in cases:
            try:
                machine.prepare(case)
            except Skipped as e:
                print(f"{case.name}: skipped: {e}")
                continue
            points = kill_points(machine, case)
            with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
                results = list(pool.map(lambda ip: try_kill(machine, case, ip[0] + 1, ip[1]),
                                        enumerate(points)))
            kills = sum(1 for r in results if r.killed)
            leaving = sum(1 for r in results if r.killed and r.left)
            unkilled = [f"{n} #{c}" for (n, c), r in zip(points, results) if not r.killed]
            headers = collections.Counter(r.header for r in results if r.killed)
            failed = sum(1 for r in results if r.faults)
            for r in results:
                for fault in r.faults:
                    print("FAIL: " + fault)
            order = ["old", "new", "empty", "missing", "bad"]
            print(f"{case.name} ({case.what}): {len(points)} calls, each tried; "
                  f"{kills} kills" +
                  (f" ({', '.join(unkilled)} ran to the end)" if unkilled else "") +
                  "; the header after them: " +
                  ", ".join(f"{state} {headers[state]}" for state in order if headers[state]) +
                  f"; {leaving} left a file for the next run; {failed} failed")
            failures += failed
            ran += 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{ran} of {len(cases)} cases run in {time.monotonic() - start:.0f} s; "
          f"{failures} kill points failed")
    if ran == 0:
        skip("no case could run here")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
