#!/usr/bin/env bash
# Installs the Debian packages the build, tests, benchmarks, fuzz targets and tools need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  cmake
  ninja-build
  g++
  clang
  libclang-rt-14-dev   # libFuzzer and the sanitizer runtimes for clang
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  nlohmann-json3-dev   # the sample host reads its market file with it
  libcli11-dev         # nq_replay's command line
  libhowardhinnant-date-dev  # time zones for nq_replay (reads the system's tzdata)
  pkg-config
  binutils             # nm, for the export check
  tzdata               # the tests pin a named time zone
  libfmt-dev           # the replay tool's texts
  python3              # the report tests read the page as XML and decode its screenshot
  libhiredis-dev       # the Redis build of the data proxy, nq_feed publish and watch
  redis-server         # the feed's tests and benchmarks start servers of their own
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "setup: missing packages (${missing[*]}) and not root; install them and retry" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
