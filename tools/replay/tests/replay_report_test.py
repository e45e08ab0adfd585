#!/usr/bin/env python3
"""nq_replay's report over the bundled session, read with an XML parser (check_report.py):

1. by default the index links a page for every instrument of the market, each chart's bars equal
   its bars CSV file, and rises take the market file's colour;
2. --report-codes gives pages to the codes it names alone, and --up-color overrides the market's
   colour;
3. a --report-codes code that is not in the market ends the run with exit code 1, naming it.

Usage: replay_report_test.py NQ_REPLAY CHECK_REPORT_PY MARKET_JSON WORKDIR PERIODS
"""
import json
import os
import shutil
import subprocess
import sys


def replay(program, market, periods, out, *extra):
    return subprocess.run([program, "-q", "--market", market, "--periods", periods, "--out", out,
                           *extra], capture_output=True, text=True, errors="replace")


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    program, check_report, market_path, workdir, periods = argv
    shutil.rmtree(workdir, ignore_errors=True)
    with open(market_path, encoding="utf-8") as f:
        market = json.load(f)
    codes = [instrument["code"] for instrument in market["instruments"]]
    market_up = market.get("up_color", "green")
    other_up = "green" if market_up == "red" else "red"
    failures = 0

    runs = [
        ("all", [], codes, market_up),
        ("chosen", ["--report-codes", f"{codes[-1]},{codes[0]}", "--up-color", other_up],
         [codes[0], codes[-1]], other_up),
    ]
    for name, extra, pages, up in runs:
        out = os.path.join(workdir, name)
        run = replay(program, market_path, periods, out, *extra)
        if run.returncode != 0:
            print(f"{name}: nq_replay exit code {run.returncode}\n{run.stdout}{run.stderr}",
                  file=sys.stderr)
            failures += 1
            continue
        check = subprocess.run([sys.executable, check_report, os.path.join(out, "report.html"),
                                "--up", up, "--pages", ",".join(pages), "--bars",
                                os.path.join(out, "bars")])
        if check.returncode != 0:
            print(f"{name}: the report does not check", file=sys.stderr)
            failures += 1

    run = replay(program, market_path, periods, os.path.join(workdir, "unknown"),
                 "--report-codes", f"{codes[0]},NO-SUCH-CODE")
    expected = "--report-codes: 'NO-SUCH-CODE' is not an instrument of the market"
    if run.returncode != 1 or expected not in run.stderr:
        print(f"unknown code: exit code {run.returncode}, expected 1 and {expected!r}\n"
              f"{run.stderr}", file=sys.stderr)
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
