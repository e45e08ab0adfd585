#!/usr/bin/env python3
"""Reads a replay report (the index and every page it links) with an XML parser and checks it.

Usage: check_report.py INDEX.html [--up red|green] [--pages CODE,...] [--bars DIR]
                       [--counts CODE:PERIOD=N,...]

- Every page is well-formed XHTML; the index holds no chart and no bars; each linked page exists,
  names its code, links back to the index and carries the same rise colour (--up: the expected
  one).
- --pages: the codes the index links, exactly.
- Each chart's embedded data decode (the columns of report.js, decoded here on their own) to as
  many bars as its section says; --counts: the bars of a code's period.
- --bars: the folder of the run's bar CSV files; every chart's bars equal the file's rows (prices,
  volumes, trade dates) and its times are the rows' times on the wall clock.
"""
import argparse
import csv
import datetime
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

XHTML = "{http://www.w3.org/1999/xhtml}"
PERIOD_FILES = {1: "ticks", 2: "1m", 3: "5m", 4: "10m", 5: "15m", 6: "30m", 7: "1h", 8: "1d",
                9: "1w", 10: "1mo", 11: "1d", 12: "1w", 13: "1mo", 14: "1q", 15: "6mo", 16: "1y"}
EPOCH = datetime.datetime(1970, 1, 1)


class Failures:
    def __init__(self):
        self.count = 0

    def __call__(self, where, what):
        print(f"{where}: {what}", file=sys.stderr)
        self.count += 1


def parse(path, fail):
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError) as error:
        fail(path, f"not well-formed XML: {error}")
        return None
    if root.tag != XHTML + "html":
        fail(path, f"root element is {root.tag}, expected the XHTML html")
    return root


def text_of(element):
    return "".join(element.itertext()).strip() if element is not None else ""


def decode(chart):
    """The bars of one chart's columns: (wall seconds, open, high, low, close, volume) with
    prices in units of the chart's decimals."""
    bars, wall, last = [], 0, 0
    for i in range(chart["bars"]):
        wall += chart["t"][i]
        if "p" in chart:
            last += chart["p"][i]
            o = h = l = c = last
        else:
            o = last + chart["o"][i]
            c = o + chart["c"][i]
            h = max(o, c) + chart["h"][i]
            l = min(o, c) - chart["l"][i]
            last = c
        bars.append((wall, o, h, l, c, chart["v"][i]))
    return bars


def trade_dates(chart):
    dates, days = [], chart.get("days", [])
    for i in range(chart["bars"]):
        k = max(j for j in range(len(days)) if days[j][0] <= i)
        dates.append(days[k][1])
    return dates


def csv_path(bars_dir, code, period):
    safe = re.sub(r"[^A-Za-z0-9._-]", "_", code)
    for name in (f"{safe}-p{period}.csv", f"{safe}-{PERIOD_FILES.get(period, '')}.csv"):
        path = os.path.join(bars_dir, name)
        if os.path.exists(path):
            return path
    return None


def compare_with_csv(where, chart, path, fail):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    bars = decode(chart)
    if len(rows) != len(bars):
        fail(where, f"{len(bars)} bars, {path} has {len(rows)}")
        return
    scale = 10 ** chart["decimals"]
    dates = trade_dates(chart)
    for i, (row, bar) in enumerate(zip(rows, bars)):
        wall, *values = bar
        for name, value in zip(("open", "high", "low", "close"), values[:4]):
            # A ticks file has one price for the four.
            text = row[name] if name in row else row["price"]
            if abs(float(text) * scale - value) > 1e-6 * max(1, abs(value)):
                fail(where, f"bar {i}: {name} {value / scale}, the file says {text}")
                return
        if abs(float(row["volume"]) - values[4]) > 1e-9 * max(1, abs(values[4])):
            fail(where, f"bar {i}: volume {values[4]}, the file says {row['volume']}")
            return
        shown = (EPOCH + datetime.timedelta(seconds=wall)).strftime("%Y-%m-%dT%H:%M:%S")
        stamp = next((v for v in row.values() if re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", v)),
                     None)
        if stamp is not None:
            if stamp[:19] != shown:
                fail(where, f"bar {i}: wall clock {shown}, the file says {stamp}")
                return
        elif chart["intraday"] and "time" in row:
            h, m, s = (int(x) for x in row["time"].split(":"))
            if (h * 3600 + m * 60 + s) % 86400 != wall % 86400:
                fail(where, f"bar {i}: wall clock {shown}, the file's time is {row['time']}")
                return
        date = row.get("trade_date") or row.get("date")
        if date is not None and int(date.replace("-", "")) != dates[i]:
            fail(where, f"bar {i}: trade date {dates[i]}, the file says {date}")
            return


def check_page(path, code, up, index_path, args, counts, fail):
    root = parse(path, fail)
    if root is None:
        return 0
    if root.get("class") != f"up-{up}":
        fail(path, f"class {root.get('class')!r}, expected up-{up}")
    h1 = root.find(f".//{XHTML}h1")
    if text_of(h1) != code:
        fail(path, f"heading {text_of(h1)!r}, expected {code!r}")
    back = root.find(f".//{XHTML}nav/{XHTML}a")
    if back is None or os.path.normpath(os.path.join(os.path.dirname(path), back.get("href"))) \
            != os.path.normpath(index_path):
        fail(path, "no link back to the index")
    holder = [s for s in root.iter(XHTML + "script") if s.get("id") == "nq-data"]
    if len(holder) != 1:
        fail(path, f"{len(holder)} data elements, expected one")
        return 0
    data = json.loads(holder[0].text)
    charts = 0
    for section in root.iter(XHTML + "section"):
        if "chart" not in section.get("class", "").split():
            continue
        charts += 1
        period = int(section.get("data-period"))
        where = f"{path} period {period}"
        if section.get("data-chart") is None:
            bars = 0
            if "no " not in text_of(section.find(f"{XHTML}p")):
                fail(where, "a chart without bars that does not say so")
        else:
            chart = data["charts"][int(section.get("data-chart"))]
            bars = chart["bars"]
            if chart["period"] != period or bars != int(section.get("data-bars")):
                fail(where, f"data of period {chart['period']} with {bars} bars, the section says "
                            f"{section.get('data-bars')}")
            if any(len(chart[k]) != bars for k in ("t", "v") + (("p",) if "p" in chart else
                                                                 ("o", "h", "l", "c"))):
                fail(where, "columns of unequal length")
                continue
            canvases = [c for c in section.iter(XHTML + "canvas")]
            if len(canvases) != 2:
                fail(where, f"{len(canvases)} canvases, expected two")
            if args.bars:
                csv_file = csv_path(args.bars, code, period)
                if csv_file is None:
                    fail(where, f"no bars file in {args.bars}")
                else:
                    compare_with_csv(where, chart, csv_file, fail)
        key = f"{code}:{period}"
        if key in counts and counts[key] != bars:
            fail(where, f"{bars} bars, expected {counts[key]}")
    return charts


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("index")
    parser.add_argument("--up", default="green", choices=("red", "green"))
    parser.add_argument("--pages")
    parser.add_argument("--bars")
    parser.add_argument("--counts", default="")
    args = parser.parse_args(argv)
    counts = {}
    for item in filter(None, args.counts.split(",")):
        key, value = item.rsplit("=", 1)
        counts[key] = int(value)

    fail = Failures()
    root = parse(args.index, fail)
    if root is None:
        return 1
    if root.get("class") != f"up-{args.up}":
        fail(args.index, f"class {root.get('class')!r}, expected up-{args.up}")
    for element in root.iter():
        if element.tag in (XHTML + "canvas", XHTML + "section") or element.get("id") == "nq-data":
            fail(args.index, f"the index holds a {element.tag} of a chart")
            break
    links = {}
    for a in root.iter(XHTML + "a"):
        links[text_of(a)] = a.get("href")
    if args.pages is not None:
        wanted = set(filter(None, args.pages.split(",")))
        if set(links) != wanted:
            fail(args.index, f"links {sorted(links)}, expected {sorted(wanted)}")
    charts = 0
    for code, href in sorted(links.items()):
        path = os.path.join(os.path.dirname(args.index), href)
        if not os.path.exists(path):
            fail(args.index, f"{code}: {href} does not exist")
            continue
        charts += check_page(path, code, args.up, args.index, args, counts, fail)
    print(f"{len(links)} pages and {charts} charts read")
    return 1 if fail.count else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
