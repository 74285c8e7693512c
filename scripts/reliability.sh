#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer (cmake --preset
# asan), then a short run of every fuzz target (scripts/fuzz.sh). Installs what is missing.
# Usage: scripts/reliability.sh [SECONDS_PER_FUZZ_TARGET]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --fuzz
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"
scripts/fuzz.sh "${1:-10}"
