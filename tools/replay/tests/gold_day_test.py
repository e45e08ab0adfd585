#!/usr/bin/env python3
"""The real gold futures day through nq_replay: the check passes whatever the host's refresh
cadence, and the library's minute bars of both trading days agree with the data provider's own
minute bars.

Usage: gold_day_test.py NQ_REPLAY GC_MARKET_JSON SHARED_DATA_DIR WORKDIR
Exits 77 (skipped) when SHARED_DATA_DIR/gc-20131007 is absent.

The trades carry milliseconds since 00:00 UTC of 2013-10-07; the market keeps New York time, and
its session 18:00-17:00 runs past midnight, so a trading day is dated the day its session ends:
the file holds the end of trading day 20131007 (opened on Sunday 2013-10-06 at 18:00) and the
start of 20131008 (opened on Monday at 18:00). The replay's minute files give each bar's start as
ISO 8601 New York time with its offset ("2013-10-07T16:59:00-04:00") and its trade date; read as
an instant, every provider bar of a minute in the session (18:00 to 17:00) must have a library
bar with the same open, high, low, close and volume, except the last bar (23:59 UTC), where the
provider left out the file's final trade, a repeated print.

The file also holds prints of the break after 17:00 (21:00 to 21:14 UTC), nearer the close than
the next open, so of the closing day; the provider keeps them in minutes of their own. The
session's last bar takes the minute after its window too, so the library's 16:59 bar is the
provider's 16:59 and 17:00 bars merged; later minutes of the break fall in no bar. The files list
the minutes that traded, as the provider does: no library bar lacks a provider bar.

Every period counts contracts: each day bar's volume is the sum of that trading day's trades, as
the day's tick bars give it.

The replay runs with the host refreshing after every trade and, as a front-end on a timer,
once per 100 ms, 1 s and 60 s of market time: each run's check passes, and each writes the same
bars.
"""
import csv
import datetime
import glob
import os
import re
import shutil
import subprocess
import sys
import zoneinfo

SKIP = 77
NEW_YORK = zoneinfo.ZoneInfo("America/New_York")
ORIGIN = datetime.datetime(2013, 10, 7, tzinfo=datetime.timezone.utc)


CADENCES_MS = (0, 100, 1000, 60000)


STAMP = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")


def provider_ms(stamp, failures):
    """Milliseconds since the file's origin of a bar's ISO 8601 start, which must carry New York's
    offset at that moment."""
    if not STAMP.fullmatch(stamp):
        failures.append(f"time {stamp!r} is not YYYY-MM-DDTHH:MM:SS+HH:MM")
        return None
    instant = datetime.datetime.fromisoformat(stamp)
    local = instant.astimezone(NEW_YORK)
    if local.replace(tzinfo=None) != instant.replace(tzinfo=None):
        failures.append(f"time {stamp}: the offset is not New York's ({local.isoformat()})")
    return round((instant - ORIGIN).total_seconds() * 1000)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, market, shared, workdir = argv
    data = os.path.join(shared, "gc-20131007")
    if not os.path.isdir(data):
        print(f"{data} is absent, skipping")
        return SKIP
    shutil.rmtree(workdir, ignore_errors=True)
    failures = []
    outputs = {}
    commands = []
    runs = []
    for cadence in CADENCES_MS:
        out = os.path.join(workdir, f"out-{cadence}")
        command = [program, "-q", "--market", market, "--trades", os.path.join(data, "trades.csv"),
                   "--code", "GC", "--date", "20131007", "--time-ms", "--col-time", "time_ms",
                   "--col-volume", "size", "--clock-zone", "UTC", "--check",
                   "--periods", "1,2,3,4,5,6,7,8", "--refresh-ms", str(cadence), "--out", out]
        run = subprocess.run(command, capture_output=True, text=True, errors="replace")
        commands.append(command)
        runs.append(run)
        if run.returncode != 0:
            failures.append(f"--refresh-ms {cadence}: exit code {run.returncode}, expected 0")
        if "check: 8 series over 2 days, 0 differences" not in run.stdout:
            failures.append(f"--refresh-ms {cadence}: the check did not pass over 8 series and "
                            "2 days")
        outputs[cadence] = out
    out = outputs[0]
    for cadence in CADENCES_MS[1:]:
        for path in sorted(glob.glob(os.path.join(out, "days", "*", "*.csv")) +
                           glob.glob(os.path.join(out, "bars", "*.csv"))):
            other = os.path.join(outputs[cadence], os.path.relpath(path, out))
            if not os.path.exists(other) or open(path).read() != open(other).read():
                failures.append(f"--refresh-ms {cadence}: {os.path.relpath(path, out)} differs "
                                "from the run that refreshes after every trade")

    library = {}
    days = sorted(glob.glob(os.path.join(out, "days", "*", "GC-1m.csv")))
    if [os.path.basename(os.path.dirname(path)) for path in days] != ["20131007", "20131008"]:
        failures.append(f"day files {days}, expected those of 20131007 and 20131008")
    for path in days:
        folder = os.path.basename(os.path.dirname(path))
        trading_date = f"{folder[:4]}-{folder[4:6]}-{folder[6:]}"
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                if row["trade_date"] != trading_date:
                    failures.append(f"{path}: a bar of the trade date {row['trade_date']}")
                datetime.date.fromisoformat(row["trade_date"])
                ms = provider_ms(row["time"], failures)
                if ms in library:
                    failures.append(f"{path}: two bars at {ms} ms")
                library[ms] = row

    # One unit in every period: a day bar's volume is the sum of its day's tick bars' volumes (the
    # tick period keeps no history: each day's ticks are in days/<day>/).
    day_volumes = {}
    for path in sorted(glob.glob(os.path.join(out, "days", "*", "GC-ticks.csv"))):
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                day_volumes[row["trade_date"]] = day_volumes.get(row["trade_date"], 0) + \
                    float(row["volume"])
    with open(os.path.join(out, "bars", "GC-1d.csv"), newline="") as f:
        day_bars = {row["date"]: float(row["volume"]) for row in csv.DictReader(f)}
    if day_bars != day_volumes or len(day_bars) != 2:
        failures.append(f"day bar volumes {day_bars}, the tick bars sum to {day_volumes}")

    with open(os.path.join(data, "minute_bars.csv"), newline="") as f:
        provider = {int(row["time_ms"]): row for row in csv.DictReader(f)}
    with open(os.path.join(data, "trades.csv"), newline="") as f:
        final_trade = list(csv.DictReader(f))[-1]

    def local_minute(ms):
        instant = ORIGIN + datetime.timedelta(milliseconds=ms)
        local = instant.astimezone(NEW_YORK)
        return local.hour * 60 + local.minute

    session_end = 17 * 60  # 17:00, the end of the session; the break lasts to 18:00
    expected_bars = {}
    last_in_session = None
    for ms, bar in sorted(provider.items()):
        minute = local_minute(ms)
        bar = {k: float(v) for k, v in bar.items() if k != "time_ms"}
        if session_end <= minute < session_end + 60:
            if minute == session_end and last_in_session is not None:
                merged = expected_bars[last_in_session]
                merged["high"] = max(merged["high"], bar["high"])
                merged["low"] = min(merged["low"], bar["low"])
                merged["close"] = bar["close"]
                merged["volume"] += bar["volume"]
            elif ms in library:
                failures.append(f"a library bar at {ms} ms, in the break")
            continue
        expected_bars[ms] = bar
        last_in_session = ms

    volume_differences = []
    for ms, bar in sorted(expected_bars.items()):
        mine = library.get(ms)
        if mine is None:
            failures.append(f"provider bar at {ms} ms has no library bar")
            continue
        for field in ("open", "high", "low", "close"):
            if float(mine[field]) != bar[field]:
                failures.append(f"bar at {ms} ms: {field} {mine[field]}, provider {bar[field]}")
        if float(mine["volume"]) != bar["volume"]:
            volume_differences.append((ms, float(mine["volume"]) - bar["volume"]))
    last_ms = max(provider)
    expected = [(last_ms, float(final_trade["size"]))]
    if volume_differences != expected:
        failures.append(f"volume differences {volume_differences}, expected only {expected} "
                        "(the provider's last bar leaves out the final trade)")
    unmatched = [ms for ms in library if ms not in expected_bars]
    if unmatched:
        failures.append(f"library bars without a provider bar: {sorted(unmatched)[:10]}")

    if failures:
        print("\n".join(failures[:50]), file=sys.stderr)
        for command, run in zip(commands, runs):
            print("command: " + " ".join(command), file=sys.stderr)
            print("--- stdout\n" + run.stdout[-4000:] + "--- stderr\n" + run.stderr[-4000:],
                  file=sys.stderr)
        return 1
    print(f"{len(expected_bars)} provider bars of the session matched by {len(library)} library "
          f"bars; {len(provider) - len(expected_bars)} of the break; day volumes {day_bars}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
