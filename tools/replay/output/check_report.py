#!/usr/bin/env python3
"""Reads a replay report with an XML parser and checks its charts.

Usage: check_report.py REPORT.html CANDLES...
CANDLES are the expected numbers of candle groups of each chart, in page order.
"""
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
XHTML = "{http://www.w3.org/1999/xhtml}"


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    path, expected = argv[0], [int(n) for n in argv[1:]]
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as error:
        print(f"{path}: not well-formed XML: {error}", file=sys.stderr)
        return 1
    failures = 0
    if root.tag != XHTML + "html":
        print(f"{path}: root element is {root.tag}, expected the XHTML html", file=sys.stderr)
        failures += 1
    counts = []
    for svg in root.iter(SVG + "svg"):
        candles = [g for g in svg.iter(SVG + "g") if "candle" in g.get("class", "").split()]
        # Each candle is a wick line and a body rectangle.
        for g in candles:
            if g.find(SVG + "line") is None or g.find(SVG + "rect") is None:
                print(f"{path}: a candle without its wick or body", file=sys.stderr)
                failures += 1
                break
        counts.append(len(candles))
    if counts != expected:
        print(f"{path}: candles per chart {counts}, expected {expected}", file=sys.stderr)
        failures += 1
    print(f"{len(counts)} charts read; candles {counts}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
