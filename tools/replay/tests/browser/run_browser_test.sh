#!/usr/bin/env bash
# Runs the report's browser test from WORK, a folder of the build tree that holds copies of this
# folder's package.json, package-lock.json and report_test.mjs: installs puppeteer-core there
# with `npm ci` when the lock file changed since the last install, then runs the test with ARGS.
#
# Usage: run_browser_test.sh WORK ARGS...
#
# Without chromium (NQ_CHROMIUM, else chromium or chromium-browser on PATH), node or npm the test
# is skipped with a message starting "browser test skipped", unless NQ_REQUIRE_BROWSER=1 (as CI
# sets it): then a missing tool fails the test. A failed install fails it too.
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 WORK ARGS..." >&2
  exit 2
fi
work=$1
shift

missing() {
  if [[ "${NQ_REQUIRE_BROWSER:-0}" == 1 ]]; then
    echo "browser test: $1, and NQ_REQUIRE_BROWSER=1 asks for the test" >&2
    exit 1
  fi
  echo "browser test skipped: $1"
  exit 0
}

browser=${NQ_CHROMIUM:-}
if [[ -z "$browser" ]]; then
  browser=$(command -v chromium || command -v chromium-browser || true)
fi
[[ -n "$browser" && -x "$browser" ]] || missing "chromium not found (install Debian's chromium, or set NQ_CHROMIUM)"
command -v node >/dev/null 2>&1 || missing "node not found (install Debian's nodejs and npm)"
command -v npm >/dev/null 2>&1 || missing "npm not found (install Debian's npm)"

cd "$work"
stamp=node_modules/.nq-installed-lock
if ! cmp -s package-lock.json "$stamp" 2>/dev/null; then
  echo "browser test: npm ci in $work"
  if ! npm ci --no-audit --no-fund --loglevel=error; then
    echo "browser test: npm ci failed (the npm registry must be reachable once)" >&2
    exit 1
  fi
  cp package-lock.json "$stamp"
fi
NQ_CHROMIUM=$browser exec node report_test.mjs "$@"
