#!/usr/bin/env bash
# Builds examples/minimal_host as a host developer does, against an installed package and nothing
# of the build tree, and runs it: installs the build folder given (default: build/default, which
# must be built) into a temporary prefix, configures the example with that prefix alone, builds
# and runs it. The temporary folder goes at the end.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build/default}
if [[ ! -f "$build/cmake_install.cmake" ]]; then
  echo "run-example: $build is not a configured build folder (cmake --preset default first)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S examples/minimal_host -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/minimal_host"
