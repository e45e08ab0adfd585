#!/usr/bin/env bash
# Takes a headless browser screenshot of a replay report and checks that it is not blank.
#
# Usage: scripts/report-screenshot.sh REPORT.html OUT.png
#
# Needs Debian's chromium on PATH; without it, says so and exits 0 (nothing to check here). The
# PNG is decoded with python3's zlib (no imaging library needed): a page that rendered has more
# than one colour. Exit status: 0 taken and not blank (or skipped), 1 blank or failed, 2 usage.
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 REPORT.html OUT.png" >&2
  exit 2
fi
report=$1
out=$2
if [[ ! -f "$report" ]]; then
  echo "$report: no such file" >&2
  exit 1
fi

browser=$(command -v chromium || true)
if [[ -z "$browser" ]]; then
  echo "chromium not found, skipping"
  exit 0
fi

profile=$(mktemp -d "${TMPDIR:-/tmp}/report-screenshot.XXXXXX")
trap 'rm -rf "$profile"' EXIT

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync "--user-data-dir=$profile"
       --hide-scrollbars --window-size=1100,1400)
# The browser's sandbox refuses to start as root; elsewhere it stays on.
if [[ $(id -u) -eq 0 ]]; then
  flags+=(--no-sandbox)
fi

rm -f "$out"
report_url="file://$(cd "$(dirname "$report")" && pwd)/$(basename "$report")"
out_path="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
if ! timeout 120 "$browser" "${flags[@]}" "--screenshot=$out_path" "$report_url" \
    >"$profile/browser.log" 2>&1; then
  echo "$report: chromium failed:" >&2
  tail -n 20 "$profile/browser.log" >&2
  exit 1
fi
if [[ ! -s "$out" ]]; then
  echo "$out: chromium wrote no screenshot" >&2
  tail -n 20 "$profile/browser.log" >&2
  exit 1
fi

python3 - "$out" <<'PY'
import struct
import sys
import zlib

path = sys.argv[1]
data = open(path, "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit(f"{path}: not a PNG file")
pos, idat, header = 8, b"", None
while pos + 8 <= len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        header = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        idat += body
    elif kind == b"IEND":
        break
    pos += 12 + length
if header is None:
    sys.exit(f"{path}: no image header")
width, height, depth, colour, _, _, interlace = header
channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
if depth != 8 or channels is None or interlace != 0:
    sys.exit(f"{path}: unexpected PNG format (depth {depth}, colour type {colour})")
raw = zlib.decompress(idat)
stride = width * channels
colours, previous, at = set(), bytearray(stride), 0
# Rows are decoded in order (each filter reads the row above) until a second colour shows up.
for _ in range(height):
    kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
    at += 1 + stride
    for i in range(stride):
        left = line[i - channels] if i >= channels else 0
        up = previous[i]
        corner = previous[i - channels] if i >= channels else 0
        if kind == 1:
            line[i] = (line[i] + left) & 0xFF
        elif kind == 2:
            line[i] = (line[i] + up) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + (left + up) // 2) & 0xFF
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
            line[i] = (line[i] + predictor) & 0xFF
    for i in range(0, stride, channels):
        colours.add(bytes(line[i:i + channels]))
    previous = line
    if len(colours) > 1:
        break
if len(colours) <= 1:
    sys.exit(f"{path}: blank screenshot ({width}x{height}, one colour)")
print(f"{path}: {width}x{height}, not blank")
PY
