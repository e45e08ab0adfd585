#!/usr/bin/env python3
"""nq_replay's report.html over the bundled session: an XML parser reads it, and each chart holds
one candle per bar of its series (the bars its CSV file holds); a series of more than 600 bars
shows them merged, the same number of adjacent bars to a candle (the last candle may take
fewer), in as few candles as 600 allow.

Usage: replay_report_test.py NQ_REPLAY CHECK_REPORT_PY MARKET_JSON WORKDIR PERIODS
"""
import csv
import json
import os
import re
import shutil
import subprocess
import sys

MAX_CANDLES = 600
# The periods' names in the files' names (tools/replay/input/period_names.h).
PERIOD_NAMES = ["", "ticks", "1m", "5m", "10m", "15m", "30m", "1h", "1d", "1w", "1mo", "1d-alt",
                "1w-alt", "1mo-alt", "3mo", "6mo", "1y"]


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    program, check_report, market_path, workdir, periods = argv
    shutil.rmtree(workdir, ignore_errors=True)
    out = os.path.join(workdir, "out")
    run = subprocess.run([program, "-q", "--market", market_path, "--periods", periods, "--out",
                          out], capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        print(f"nq_replay exit code {run.returncode}\n{run.stdout}{run.stderr}", file=sys.stderr)
        return 1
    with open(market_path, encoding="utf-8") as f:
        codes = [instrument["code"] for instrument in json.load(f)["instruments"]]
    counts = []
    for code in codes:
        for period in sorted(int(p) for p in periods.split(",")):
            name = f"{re.sub(r'[^A-Za-z0-9._-]', '_', code)}-{PERIOD_NAMES[period]}.csv"
            path = os.path.join(out, "bars", name)
            if not os.path.exists(path):
                continue  # a series the library did not give
            with open(path, newline="") as f:
                bars = sum(1 for _ in csv.DictReader(f))
            per_candle = -(-bars // MAX_CANDLES)
            counts.append(-(-bars // per_candle) if bars > 0 else 0)
    check = subprocess.run([sys.executable, check_report, os.path.join(out, "report.html")] +
                           [str(n) for n in counts])
    return check.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
