#!/usr/bin/env python3
"""nq_replay on bad input: each case writes a trades file (and a market file where it needs one),
runs the replay and checks its exit code and messages.

Usage: replay_input_cases.py --list
       replay_input_cases.py NQ_REPLAY MARKET_JSON CASE WORKDIR
"""
import json
import os
import re
import shutil
import subprocess
import sys

HEADER = "code,date,time,price,volume\n"
FIRST = "2330,20240603,09:00:01,585,3\n"
LAST = "2330,20240603,09:00:05,586,2\n"


def around(row):
    """A file of two good rows with `row` between them, on line 3."""
    return HEADER + FIRST + row + LAST


# Day 20240603 ends, for the market's latest instrument (its night session runs to 05:00), at
# 06:52:30 on the 4th; the reader hands it on once two rows lie three hours past that.
DAY_OVER = (HEADER + "2330,20240603,09:00:01,585,3\n2330,20240604,10:00:01,586,1\n"
            "2330,20240604,10:00:02,586,1\n2330,20240603,09:00:05,586,2\n")

# name: (trades text, or None for a folder in its place; extra arguments; exit code; what stderr
# must hold; what stdout must hold). A bad row is reported with its file and line and skipped,
# and the two good rows are replayed; a file that cannot be used ends the run with exit code 1.
SKIPPED = r"replayed 2 trades over 1 day"
CASES = {
    "cell_count": (around("2330,20240603,09:00:03,585\n"), [], 0,
                   [r"trades\.csv:3: 4 cells, the header has 5"], [SKIPPED]),
    "unknown_code": (around("ZZZZ,20240603,09:00:03,585,1\n"), [], 0,
                     [r"trades\.csv:3: unknown code 'ZZZZ'"], [SKIPPED]),
    "bad_date": (around("2330,20240631,09:00:03,585,1\n"), [], 0,
                 [r"trades\.csv:3: date '20240631' is not a calendar date"], [SKIPPED]),
    "bad_time": (around("2330,20240603,31:00:00,585,1\n"), [], 0,
                 [r"trades\.csv:3: time '31:00:00' is outside 00:00-29:59"], [SKIPPED]),
    "bad_price": (around("2330,20240603,09:00:03,58x,1\n"), [], 0,
                  [r"trades\.csv:3: price '58x' is not a number"], [SKIPPED]),
    "bad_volume": (around("2330,20240603,09:00:03,585,-1\n"), [], 0,
                   [r"trades\.csv:3: volume '-1'"], [SKIPPED]),
    # Rows out of time order within the days the reader holds are put in order; a row of a day
    # that went to the replay already is skipped (--sort reads it).
    "time_backwards": (around("2330,20240603,09:00:00,585,1\n"), [], 0,
                       [r"trades\.csv: 1 rows came after a later row of their instrument and were "
                        r"put in time order"], [r"replayed 3 trades over 1 day"]),
    "day_over": (DAY_OVER, [], 0,
                 [r"trades\.csv:5: trading day 20240603 of 2330 went to the replay before this row"
                  r" \(the file is not in time order; --sort reads it\)",
                  r"skipped: 1 out of order"], [r"replayed 3 trades over 2 days"]),
    "day_over_sorted": (DAY_OVER, ["--sort"], 0, [r"4 trades kept, 0 rows skipped"],
                        [r"replayed 4 trades over 2 days"]),
    "saturday": (around("2330,20240608,10:00:00,585,1\n"), [], 0,
                 [r"trades\.csv: outside the sessions: 1 on a day without a session, not replayed "
                  r"\(first: line 3, 2330 of trade date 20240608\)"], [SKIPPED]),
    "repeated_errors": (HEADER + FIRST + "2330,20240603,09:00:03,58x,1\n" * 30 + LAST, [], 0,
                        [r"trades\.csv:22: price '58x' is not a number\n[^\n]*and 10 more like "
                         r"this \(bad price\)", r"skipped: 30 bad price"], [SKIPPED]),
    "iso_semicolons_quotes": ('"code";"when";"price";"volume"\r\n'
                              '"2330";"2024-06-03T01:00:01Z";"585";"3"\r\n'
                              '"2330";"2024-06-03T09:00:05+08:00";"586";"2"\r\n',
                              ["--col-datetime", "when"], 0, [r"2 trades kept, 0 rows skipped"],
                              [SKIPPED]),
    "strict": (around("2330,20240603,09:00:03,58x,1\n"), ["--strict"], 1,
               [r"trades\.csv:3: price '58x' is not a number"], []),
    "feed_refusal": (HEADER + FIRST + "2330,20400102,09:00:03,585,1\n", [], 0,
                     [r"trades\.csv:3: the market feed refused this trade of 2330 \(trading day "
                      r"20400102, 09:00:03\): its time lies past the feed's 32-bit clock"],
                     [r"replayed 1 trade over 2 days", r"refused by the market feed: 1 trade"]),
    "empty": ("", [], 1, [r"trades\.csv: empty file \(no header line\)"], []),
    "header_only": (HEADER, [], 1, [r"trades\.csv: no rows after the header"], []),
    "missing_column": ("code,date,time,price\n2330,20240603,09:00:01,585\n", [], 1,
                       [r"trades\.csv:1: no 'volume' column"], []),
    "unreadable": (None, [], 1, [r"trades\.csv: read error: Is a directory"], []),
    "history_beyond_session": (HEADER + FIRST, ["--history-days", "1"], 1,
                               [r"--history-days 1 leaves no day to replay: the session has 1 "
                                r"trading day"], []),
    "clock_without_market_zone": (HEADER + FIRST, ["--clock-zone", "America/New_York"], 1,
                                  [r"the market names no time zone.*America/New_York"], []),
}

# name: what the report's index must hold (its table of trades outside the sessions).
REPORT = {
    "saturday": [r'<tr><td>on a day without a session</td><td>1</td><td class="text">'
                 r'trades\.csv:3 \(2330\)</td></tr>'],
    "cell_count": [r"none: every trade lay in a session"],
}


def main(argv):
    if argv == ["--list"]:
        print(";".join(CASES))
        return 0
    if len(argv) != 4 or argv[2] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    program, market_path, name, workdir = argv
    text, extra, code, err_patterns, out_patterns = CASES[name]
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    trades = os.path.join(workdir, "trades.csv")
    if text is None:
        os.makedirs(trades)
    else:
        with open(trades, "w", encoding="utf-8") as f:
            f.write(text)
    if name == "clock_without_market_zone":
        with open(market_path, encoding="utf-8") as f:
            market = json.load(f)
        del market["time_zone"]
        market_path = os.path.join(workdir, "market.json")
        with open(market_path, "w", encoding="utf-8") as f:
            json.dump(market, f)
    command = [program, "-q", "--market", market_path, "--trades", trades, "--out",
               os.path.join(workdir, "out")] + extra
    run = subprocess.run(command, capture_output=True, text=True, errors="replace")
    failures = []
    if run.returncode != code:
        failures.append(f"exit code {run.returncode}, expected {code}")
    for stream, output, patterns in (("stderr", run.stderr, err_patterns),
                                     ("stdout", run.stdout, out_patterns)):
        for pattern in patterns:
            if not re.search(pattern, output):
                failures.append(f"{stream} does not match {pattern!r}")
    if name in REPORT:
        index = os.path.join(workdir, "out", "report.html")
        try:
            with open(index, encoding="utf-8") as f:
                report = f.read()
        except OSError as error:
            report = ""
            failures.append(f"no report: {error}")
        for pattern in REPORT[name]:
            if report and not re.search(pattern, report):
                failures.append(f"report.html does not match {pattern!r}")
    if failures:
        print("command: " + " ".join(command), file=sys.stderr)
        print("\n".join(failures), file=sys.stderr)
        print("--- stdout\n" + run.stdout + "--- stderr\n" + run.stderr, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
