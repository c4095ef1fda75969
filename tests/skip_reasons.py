#!/usr/bin/env python3
"""Prints each skipped test of the last run with the reason it gave, read
from the JUnit file that the run wrote, so that the reasons show on screen.
Usage: skip_reasons.py RESULTS_XML"""
import os
import sys
import xml.etree.ElementTree as ElementTree

path = sys.argv[1]
if not os.path.exists(path):
    print(f"no results at {path}: run the tests first")
    sys.exit(0)
skipped = []
for case in ElementTree.parse(path).getroot().iter("testcase"):
    if case.find("skipped") is None:
        continue
    lines = [line.strip() for line in (case.findtext("system-out") or "").splitlines() if line.strip()]
    said = [line for line in lines if line.lower().startswith(("skipped", "skip:"))]
    # GoogleTest gives "file.cc:N: Skipped", then the reason on the next line.
    said += [lines[i + 1] for i, line in enumerate(lines[:-1])
             if line.endswith(": Skipped") and not lines[i + 1].startswith("[")]
    reason = (said or lines or ["(it gave no reason)"])[-1]
    skipped.append((case.get("name"), reason))
print(f"{len(skipped)} test{'' if len(skipped) == 1 else 's'} skipped" + (":" if skipped else ""))
for name, reason in skipped:
    print(f"  {name}: {reason}")
