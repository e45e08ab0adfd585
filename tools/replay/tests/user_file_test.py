#!/usr/bin/env python3
"""A user's own trades file through nq_replay: the bundled session rewritten as another tool would
write it (ISO 8601 time stamps in UTC with Z, columns of other names and in another order,
semicolons, quoted codes, a byte order mark and CRLF line ends) replays with --check passing and
builds exactly the bars of the bundled session.

Usage: user_file_test.py NQ_REPLAY SESSION_CSV WORKDIR
"""
import csv
import datetime
import filecmp
import os
import shutil
import subprocess
import sys
import zoneinfo

TAIPEI = zoneinfo.ZoneInfo("Asia/Taipei")  # the bundled market's time zone
CHECK = "check: 24 series over 2 days, 0 differences"


def write_user_file(session_csv, path):
    """The session's rows as "Timestamp;Symbol;Last;Size;Bid;Ask" with UTC ISO time stamps."""
    with open(session_csv, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    with open(path, "w", newline="", encoding="utf-8-sig") as out:
        out.write("Timestamp;Symbol;Last;Size;Bid;Ask\r\n")
        for row in rows:
            wall = datetime.datetime.strptime(row["date"] + " " + row["time"], "%Y%m%d %H:%M:%S.%f")
            utc = wall.replace(tzinfo=TAIPEI).astimezone(datetime.timezone.utc)
            stamp = utc.strftime("%Y-%m-%dT%H:%M:%S.") + f"{utc.microsecond // 1000:03d}Z"
            out.write(f'{stamp};"{row["code"]}";{row["price"]};{row["volume"]};'
                      f'{row["bid"]};{row["ask"]}\r\n')
    return len(rows)


def run(command):
    return subprocess.run(command, capture_output=True, text=True, errors="replace")


def bars(folder):
    return sorted(os.listdir(os.path.join(folder, "bars")))


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, session_csv, workdir = argv
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    user_csv = os.path.join(workdir, "my-trades.csv")
    rows = write_user_file(session_csv, user_csv)

    bundled_out = os.path.join(workdir, "bundled")
    user_out = os.path.join(workdir, "user")
    bundled = run([program, "-q", "--check", "--out", bundled_out])
    user = run([program, "-q", "--check", "--trades", user_csv, "--col-datetime", "Timestamp",
                "--col-code", "Symbol", "--col-price", "Last", "--col-volume", "Size",
                "--out", user_out])
    failures = []
    for name, result in (("bundled session", bundled), ("user's file", user)):
        if result.returncode != 0:
            failures.append(f"{name}: exit code {result.returncode}, expected 0")
        if CHECK not in result.stdout:
            failures.append(f"{name}: stdout does not say {CHECK!r}")
    expected_read = f"{rows} rows read, {rows} trades kept, 0 rows skipped"
    if expected_read not in user.stderr:
        failures.append(f"user's file: stderr does not say {expected_read!r}")
    if not failures:
        if bars(bundled_out) != bars(user_out) or not bars(user_out):
            failures.append(f"bar files differ: {bars(bundled_out)} and {bars(user_out)}")
        else:
            match, mismatch, errors = filecmp.cmpfiles(
                os.path.join(bundled_out, "bars"), os.path.join(user_out, "bars"),
                bars(user_out), shallow=False)
            if mismatch or errors:
                failures.append(f"bars differ from the bundled session's: {mismatch + errors}")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        for name, result in (("bundled", bundled), ("user", user)):
            print(f"--- {name} stdout\n{result.stdout}--- {name} stderr\n{result.stderr}",
                  file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
