#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
# Usage: scripts/test.sh [--windows]   (--windows: also the Windows command line under wine)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check_layers.sh
cmake --preset ci
cmake --build --preset ci
ctest --preset ci -j "$(nproc)"
# The command line cross-built for Windows, run under wine against this build.
if [[ ${1:-} == --windows ]]; then
  scripts/setup.sh --windows
  cmake --preset windows
  cmake --build --preset windows
  scripts/windows_test.sh build/ci/cli/veltrax-cli build/windows/cli/veltrax-cli.exe
fi
