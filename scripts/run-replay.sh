#!/usr/bin/env bash
# Installs what is missing, builds nq_replay and the service library (default preset) and replays
# the bundled session with --check, writing replay-out/ in the current directory. Any arguments
# are passed on to nq_replay (for example --periods 1,2,3,4,5,6,7,8 or --speed 600); see
# nq_replay --help.
set -euo pipefail
out="$(pwd)/replay-out"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
(
  cd "$root"
  ./scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target nq_replay
)
exec "$root/build/default/tools/replay/nq_replay" --check --out "$out" "$@"
