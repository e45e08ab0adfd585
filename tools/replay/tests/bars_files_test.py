#!/usr/bin/env python3
"""nq_replay's bars files as other tools read them, over a replay of every period.

Usage: bars_files_test.py NQ_REPLAY MARKET_JSON TRADES_CSV WORKDIR

Each instrument writes bars/<code>-<period>.csv (the code made safe, the period by its name:
ticks, 1m, 5m, ..., 1d, ...) and days/<YYYYMMDD>/ the same names. A tick or minute file has the
header time,trade_date,... with `time` exactly YYYY-MM-DDTHH:MM:SS+HH:MM (what pandas.to_datetime
and datetime.fromisoformat take as they are), whose offset is the market zone's at that wall time,
and `trade_date` YYYY-MM-DD; a day-class file has date,... with the date as YYYY-MM-DD. Times run
forward within a file. Every period counts one unit: on each trade date, the day bar's volume is
the sum of the tick bars' volumes, and the minute bars never count more. Minute files list the
windows that traded: none has a volume of 0 (the session's trades all have a size).
"""
import csv
import datetime
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import zoneinfo

PERIODS = ["ticks", "1m", "5m", "10m", "15m", "30m", "1h", "1d", "1w", "1mo", "1d-alt", "1w-alt",
           "1mo-alt", "3mo", "6mo", "1y"]
INTRADAY = PERIODS[:7]
STAMP = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")
DATE = re.compile(r"\d{4}-\d\d-\d\d")


def check_file(path, period, zone, failures):
    """The rows of one file, checked; a list of dicts."""
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        rows = list(reader)
        header = reader.fieldnames or []
    if period == "ticks":
        expected = ["time", "trade_date", "price", "volume"]
    elif period in INTRADAY:
        expected = ["time", "trade_date", "open", "high", "low", "close", "volume"]
    else:
        expected = ["date", "open", "high", "low", "close", "volume"]
    if header != expected:
        failures.append(f"{path}: header {header}, expected {expected}")
        return []
    previous = None
    for n, row in enumerate(rows, start=2):
        where = f"{path}:{n}"
        for field in expected[2 if period in INTRADAY else 1:]:
            float(row[field])
        if period not in INTRADAY:
            if not DATE.fullmatch(row["date"]):
                failures.append(f"{where}: date {row['date']!r} is not YYYY-MM-DD")
            datetime.date.fromisoformat(row["date"])
            continue
        if not STAMP.fullmatch(row["time"]) or not DATE.fullmatch(row["trade_date"]):
            failures.append(f"{where}: time {row['time']!r} or trade date {row['trade_date']!r}")
            continue
        instant = datetime.datetime.fromisoformat(row["time"])
        datetime.date.fromisoformat(row["trade_date"])
        wall = instant.replace(tzinfo=None)
        if instant.utcoffset() != wall.replace(tzinfo=zone).utcoffset():
            failures.append(f"{where}: {row['time']} does not carry the zone's offset")
        if previous is not None and instant < previous:
            failures.append(f"{where}: {row['time']} is earlier than the row before")
        previous = instant
        if period != "ticks" and float(row["volume"]) == 0:
            failures.append(f"{where}: a minute bar without volume")
    return rows


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, market_path, trades_path, workdir = argv
    shutil.rmtree(workdir, ignore_errors=True)
    out = os.path.join(workdir, "out")
    command = [program, "-q", "--market", market_path, "--trades", trades_path, "--periods",
               ",".join(PERIODS), "--out", out]
    run = subprocess.run(command, capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        print(f"{' '.join(command)}: exit code {run.returncode}\n{run.stdout}{run.stderr}",
              file=sys.stderr)
        return 1
    with open(market_path, encoding="utf-8") as f:
        market = json.load(f)
    zone = zoneinfo.ZoneInfo(market.get("time_zone") or "UTC")
    failures = []
    expected_files = set()
    for instrument in market["instruments"]:
        name = re.sub(r"[^A-Za-z0-9._-]", "_", instrument["code"])
        rows = {}
        for period in PERIODS:
            path = os.path.join(out, "bars", f"{name}-{period}.csv")
            expected_files.add(path)
            if not os.path.exists(path):
                failures.append(f"{path} is missing")
                continue
            rows[period] = check_file(path, period, zone, failures)
        for path in glob.glob(os.path.join(out, "days", "*", f"{name}-*.csv")):
            period = os.path.basename(path)[len(name) + 1:-len(".csv")]
            check_file(path, period, zone, failures)
        if len(rows) != len(PERIODS):
            continue
        ticks, minutes, days = {}, {}, {}
        # The tick period keeps no history: each day's ticks are in days/<day>/.
        for path in glob.glob(os.path.join(out, "days", "*", f"{name}-ticks.csv")):
            with open(path, newline="", encoding="utf-8") as f:
                for row in csv.DictReader(f):
                    ticks[row["trade_date"]] = ticks.get(row["trade_date"], 0) + float(row["volume"])
        for row in rows["1m"]:
            minutes[row["trade_date"]] = minutes.get(row["trade_date"], 0) + float(row["volume"])
        for row in rows["1d"]:
            days[row["date"]] = float(row["volume"])
        if days != ticks or not days:
            failures.append(f"{instrument['code']}: day volumes {days}, tick volumes {ticks}")
        for date, volume in minutes.items():
            if volume > ticks.get(date, 0):
                failures.append(f"{instrument['code']} {date}: minutes count {volume}, more than "
                                f"the ticks' {ticks.get(date, 0)}")
    written = set(glob.glob(os.path.join(out, "bars", "*.csv")))
    if written != expected_files:
        failures.append(f"files not expected: {sorted(written - expected_files)}")
    if failures:
        print("\n".join(failures[:50]), file=sys.stderr)
        return 1
    print(f"{len(written)} bars files read")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
