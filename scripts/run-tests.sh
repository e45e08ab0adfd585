#!/usr/bin/env bash
# Installs what is missing, then configures, builds and tests the default preset in one go.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/setup.sh
cmake --workflow --preset default
