#!/usr/bin/env python3
"""Runs nq_replay (or any program) and checks its exit code and what it printed.

Usage: replay_run.py [--code N] [--out REGEX]... [--err REGEX]... [--fresh DIR]... -- PROGRAM ARGS...

--code N      the exit code expected (default 0)
--out REGEX   a regular expression that stdout must match (searched, multi-line); repeatable
--err REGEX   the same for stderr
--fresh DIR   removed before the run, so that old outputs cannot pass for new ones
"""
import argparse
import re
import shutil
import subprocess
import sys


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
    if failures:
        print("command: " + " ".join(command), file=sys.stderr)
        for failure in failures:
            print(failure, file=sys.stderr)
        print("--- stdout\n" + run.stdout + "--- stderr\n" + run.stderr, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
