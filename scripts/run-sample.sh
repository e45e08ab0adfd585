#!/usr/bin/env bash
# Installs what is missing, builds the default preset and runs the sample host on the bundled
# market (or on the market file given as the only argument).
set -euo pipefail
args=()
if (($# > 0)); then
  args=("$(realpath "$1")")
fi
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target nq_sample_host
exec ./build/default/tools/sample_host/nq_sample_host "${args[@]}"
