#!/usr/bin/env python3
"""Runs nq_replay (or any program) and checks its exit code and what it printed.

Usage: replay_run.py [--code N] [--out REGEX]... [--err REGEX]... [--fresh DIR]...
                     [--same-files REFERENCE OUT] -- PROGRAM ARGS...

--code N      the exit code expected (default 0)
--out REGEX   a regular expression that stdout must match (searched, multi-line); repeatable
--err REGEX   the same for stderr
--fresh DIR   removed before the run, so that old outputs cannot pass for new ones
--same-files REFERENCE OUT
              after the run, OUT's bars/ and days/ hold the same files as REFERENCE's, byte for byte
"""
import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys


def bars_files(folder):
    found = set()
    for part in ("bars", "days"):
        for root, _, files in os.walk(os.path.join(folder, part)):
            found.update(os.path.relpath(os.path.join(root, name), folder) for name in files)
    return found


def differing_files(reference, out):
    want, got = bars_files(reference), bars_files(out)
    if not want:
        return [f"{reference} holds no bars file"]
    failures = [f"{out} lacks {name}" for name in sorted(want - got)]
    failures += [f"{out} holds {name}, which {reference} does not" for name in sorted(got - want)]
    failures += [f"{name} differs from {reference}'s" for name in sorted(want & got)
                 if not filecmp.cmp(os.path.join(reference, name), os.path.join(out, name),
                                    shallow=False)]
    return failures


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("--code", type=int, default=0)
    parser.add_argument("--out", action="append", default=[])
    parser.add_argument("--err", action="append", default=[])
    parser.add_argument("--fresh", action="append", default=[])
    parser.add_argument("--same-files", nargs=2, metavar=("REFERENCE", "OUT"))
    args = parser.parse_args(argv[:split])
    command = argv[split + 1:]
    for folder in args.fresh:
        shutil.rmtree(folder, ignore_errors=True)
    run = subprocess.run(command, capture_output=True, text=True, errors="replace")
    failures = []
    if run.returncode != args.code:
        failures.append(f"exit code {run.returncode}, expected {args.code}")
    for name, text, patterns in (("stdout", run.stdout, args.out), ("stderr", run.stderr, args.err)):
        for pattern in patterns:
            if not re.search(pattern, text, re.MULTILINE):
                failures.append(f"{name} does not match {pattern!r}")
    if args.same_files:
        failures += differing_files(*args.same_files)
    if failures:
        print("command: " + " ".join(command), file=sys.stderr)
        for failure in failures:
            print(failure, file=sys.stderr)
        print("--- stdout\n" + run.stdout + "--- stderr\n" + run.stderr, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
