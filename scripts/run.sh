#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
if [[ $# -eq 0 ]]; then set -- --help; fi
exec build/release/cli/veltrax-cli "$@"
